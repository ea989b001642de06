/*
 * Ties a page dictionary to a carrier that reports its changes, and hands out its annotations as a
 * list view sharing both.
 */
#include "pdf/PdfPage.hpp"

namespace orv {

// carrier_ is declared before dictionary_ and so is built first, while the parameter still holds
// the handle that is then moved.
PdfPage::PdfPage(PdfDocument& document, QPDFObjectHandle dictionary)
    : carrier_(document, dictionary), dictionary_(std::move(dictionary)) {}

PdfList<QPDFObjectHandle> PdfPage::annotations() {
    return PdfList<QPDFObjectHandle>(carrier_, dictionary_, "/Annots",
                                     [](QPDFObjectHandle entry) -> std::optional<QPDFObjectHandle> {
                                         if (!entry.isDictionary()) {
                                             return std::nullopt;
                                         }
                                         return entry;
                                     });
}

// Call this before annotations(): a view made earlier keeps its handle to the old array and would
// edit that one.
void PdfPage::holdAnnotationsInside() {
    auto annotations = dictionary_.getKey("/Annots");
    dictionary_.replaceKey("/Annots", QPDFObjectHandle::newArray(
                                          annotations.isArray() ? annotations.getArrayAsVector()
                                                                : std::vector<QPDFObjectHandle>{}));
    carrier_.changed();
}

}  // namespace orv
