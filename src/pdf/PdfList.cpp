/*
 * Keeps an array in a parsed dictionary and a vector of typed elements in step. The vector is
 * filled from the array on first use; adding and removing then change both and report the change
 * through the holder. Removal forces that first read, because only it shows whether view indices
 * equal array positions.
 */
#include "pdf/PdfList.hpp"

#include "pdf/FormField.hpp"
#include "support/Failure.hpp"

namespace orv {
namespace {

QPDFObjectHandle dictionaryOf(const QPDFObjectHandle& element) {
    return element;
}
QPDFObjectHandle dictionaryOf(const FormField& element) {
    return element.dictionary();
}

}  // namespace

template <typename Element>
PdfList<Element>::PdfList(const ChangeCarrier& holder, QPDFObjectHandle owner, std::string key,
                          Reader read)
    : holder_(holder), owner_(std::move(owner)), key_(std::move(key)), read_(std::move(read)) {
    // A missing key or a value that is no array leaves array_ uninitialized: the view is empty,
    // and the first add() puts a new array under the key.
    if (auto array = owner_.getKey(key_); array.isArray()) {
        array_ = array;
    }
}

template <typename Element>
const std::vector<Element>& PdfList<Element>::elements() const {
    if (elements_) {
        return *elements_;
    }
    elements_.emplace();
    if (array_.isInitialized()) {
        // The parser's handles read only through non-const members.
        for (auto entry : QPDFObjectHandle(array_).aitems()) {
            if (auto element = read_(entry)) {
                elements_->push_back(std::move(*element));
            } else {
                // For [A null B] the elements are A and B, so index 1 means B here but the null in
                // the array.
                filtered_ = true;
            }
        }
    }
    return *elements_;
}

template <typename Element>
void PdfList<Element>::add(const Element& element) {
    if (!array_.isInitialized()) {
        owner_.replaceKey(key_, QPDFObjectHandle::newArray());
        array_ = owner_.getKey(key_);
    }
    array_.appendItem(dictionaryOf(element));
    // A view not read yet needs no push: its first read finds the appended entry in the array.
    if (elements_) {
        elements_->push_back(element);
    }
    markChanged();
}

template <typename Element>
void PdfList<Element>::removeAt(std::size_t index) {
    refuseIfFiltered();
    if (index >= elements_->size()) {
        throw InvalidArgumentFailure("Index out of bounds: " + std::to_string(index));
    }
    array_.eraseItem(static_cast<int>(index));
    elements_->erase(elements_->begin() + static_cast<std::ptrdiff_t>(index));
    markChanged();
}

template <typename Element>
bool PdfList<Element>::remove(const QPDFObjectHandle& dictionary) {
    refuseIfFiltered();
    for (std::size_t index = 0; index < elements_->size(); ++index) {
        if (dictionaryOf((*elements_)[index]).isSameObjectAs(dictionary)) {
            removeAt(index);
            return true;
        }
    }
    return false;
}

template <typename Element>
void PdfList<Element>::refuseIfFiltered() const {
    // Reading first sets filtered_ and also fills elements_, which both removal methods then
    // dereference without a check.
    elements();
    if (filtered_) {
        throw Failure("removing entries from a filtered List is not permitted");
    }
}

template <typename Element>
void PdfList<Element>::markChanged() {
    holder_.changed();
    holder_.inside(array_).changed();
}

// The member templates are defined in this source file, so another element type needs its own line
// here and a dictionaryOf overload.
template class PdfList<QPDFObjectHandle>;
template class PdfList<FormField>;

}  // namespace orv
