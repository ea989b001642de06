/*
 * Looks for the key from the front of the list, so the cost of setting an entry grows with their
 * number; unknown keys go to the end.
 */
#include "pdf/OrderedDictionary.hpp"

#include <algorithm>

namespace orv {

void OrderedDictionary::set(std::string key, QPDFObjectHandle value) {
    const auto existing = std::find_if(entries_.begin(), entries_.end(),
                                       [&](const Entry& entry) { return entry.first == key; });
    if (existing != entries_.end()) {
        existing->second = std::move(value);
    } else {
        entries_.emplace_back(std::move(key), std::move(value));
    }
}

}  // namespace orv
