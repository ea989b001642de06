#pragma once

#include "pdf/ChangeCarrier.hpp"
#include "pdf/Qpdf.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// A list view of an array held under a key of a dictionary (a form's /Fields, a page's /Annots).
// Entries that cannot be read as elements (nulls, references to missing objects, objects of the
// wrong kind) are left out; a view that left entries out refuses every removal, since its indices
// no longer match the array's. Changes go straight into the array; the holder is rewritten with
// every change, and so is the array when it is an object of its own. The first addition to a
// dictionary without the array creates it inside that dictionary.
//
// A view reads the array once, when its entries are first looked at; adding reads nothing, so
// that appending to a long array costs the same as to a short one. Keep a view only while no one
// else edits the array.
template <typename Element>
class PdfList {
  public:
    using Reader = std::function<std::optional<Element>(QPDFObjectHandle entry)>;

    // holder: the carrier of the dictionary that holds the array.
    PdfList(const ChangeCarrier& holder, QPDFObjectHandle owner, std::string key, Reader read);

    std::size_t size() const { return elements().size(); }
    bool empty() const { return elements().empty(); }
    const Element& operator[](std::size_t index) const { return elements().at(index); }
    auto begin() const { return elements().begin(); }
    auto end() const { return elements().end(); }
    bool isFiltered() const {
        elements();
        return filtered_;
    }

    void add(const Element& element);
    void removeAt(std::size_t index);
    // Removes the first element whose dictionary is this very object; false when there is none.
    bool remove(const QPDFObjectHandle& dictionary);

  private:
    const std::vector<Element>& elements() const;
    void refuseIfFiltered() const;
    void markChanged();

    ChangeCarrier holder_;
    QPDFObjectHandle owner_;
    std::string key_;
    Reader read_;
    QPDFObjectHandle array_;
    mutable std::optional<std::vector<Element>> elements_;
    mutable bool filtered_ = false;
};

}  // namespace orv
