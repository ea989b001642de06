#include "pdf/PdfList.hpp"

#include "pdf/FormField.hpp"
#include "pdf/PdfDocument.hpp"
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
PdfList<Element>::PdfList(PdfDocument& document, QPDFObjectHandle owner, std::string key,
                          Reader read)
    : document_(document), owner_(std::move(owner)), key_(std::move(key)) {
    auto array = owner_.getKey(key_);
    if (!array.isArray()) {
        return;
    }
    array_ = array;
    for (auto entry : array_.aitems()) {
        if (auto element = read(entry)) {
            elements_.push_back(std::move(*element));
        } else {
            filtered_ = true;
        }
    }
}

template <typename Element>
void PdfList<Element>::add(const Element& element) {
    if (!array_.isInitialized()) {
        owner_.replaceKey(key_, QPDFObjectHandle::newArray());
        array_ = owner_.getKey(key_);
    }
    array_.appendItem(dictionaryOf(element));
    elements_.push_back(element);
    markChanged();
}

template <typename Element>
void PdfList<Element>::removeAt(std::size_t index) {
    refuseIfFiltered();
    if (index >= elements_.size()) {
        throw InvalidArgumentFailure("Index out of bounds: " + std::to_string(index));
    }
    array_.eraseItem(static_cast<int>(index));
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
    markChanged();
}

template <typename Element>
bool PdfList<Element>::remove(const QPDFObjectHandle& dictionary) {
    refuseIfFiltered();
    for (std::size_t index = 0; index < elements_.size(); ++index) {
        if (dictionaryOf(elements_[index]).isSameObjectAs(dictionary)) {
            removeAt(index);
            return true;
        }
    }
    return false;
}

template <typename Element>
void PdfList<Element>::refuseIfFiltered() const {
    if (filtered_) {
        throw Failure("removing entries from a filtered List is not permitted");
    }
}

template <typename Element>
void PdfList<Element>::markChanged() {
    // An array of its own is written by itself; one held directly is part of its holder.
    document_.markForUpdate(array_.isIndirect() ? array_ : owner_);
}

template class PdfList<QPDFObjectHandle>;
template class PdfList<FormField>;

}  // namespace orv
