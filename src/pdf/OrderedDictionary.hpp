#pragma once

#include "pdf/Qpdf.hpp"

#include <string>
#include <utility>
#include <vector>

namespace orv {

// Dictionary entries that keep the order in which they were set; a later value for the same key
// replaces the earlier one in its place.
class OrderedDictionary {
  public:
    using Entry = std::pair<std::string, QPDFObjectHandle>;

    void set(std::string key, QPDFObjectHandle value);
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

}  // namespace orv
