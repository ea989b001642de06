/*
 * Ties a page dictionary to its document, so that changes made through the page's annotation list
 * mark the right objects for the update.
 */
#include "pdf/PdfPage.hpp"

namespace orv {

PdfPage::PdfPage(PdfDocument& document, QPDFObjectHandle dictionary)
    : document_(&document), dictionary_(std::move(dictionary)) {}

PdfList<QPDFObjectHandle> PdfPage::annotations() const {
    return PdfList<QPDFObjectHandle>(*document_, dictionary_, "/Annots",
                                     [](QPDFObjectHandle entry) -> std::optional<QPDFObjectHandle> {
                                         // The type test looks through a reference, while the
                                         // handle returned still carries it, so an indirect
                                         // annotation stays indirect.
                                         if (!entry.isDictionary()) {
                                             return std::nullopt;
                                         }
                                         return entry;
                                     });
}

}  // namespace orv
