/*
 * Reads or creates the form entry of the catalog dictionary and wraps it in an InteractiveForm.
 */
#include "pdf/DocumentCatalog.hpp"

#include "pdf/PdfDocument.hpp"

namespace orv {

DocumentCatalog::DocumentCatalog(PdfDocument& document, QPDFObjectHandle dictionary)
    : document_(&document), dictionary_(std::move(dictionary)) {}

std::optional<InteractiveForm> DocumentCatalog::interactiveForm() const {
    auto form = dictionary_.getKey("/AcroForm");
    if (!form.isDictionary()) {
        return std::nullopt;
    }
    InteractiveForm result(*document_, form);
    // completeDefaults comes first in the condition so that it also runs for an indirect form. A
    // direct form is stored inside the catalog, so a change to it means the catalog has to be
    // written.
    if (result.completeDefaults() && !form.isIndirect()) {
        document_->markForUpdate(dictionary_);
    }
    return result;
}

InteractiveForm DocumentCatalog::createInteractiveForm() {
    auto form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", QPDFObjectHandle::newArray());
    dictionary_.replaceKey("/AcroForm", form);
    // replaceKey stores direct objects as given, so this handle is the catalog's own entry.
    return InteractiveForm(*document_, dictionary_.getKey("/AcroForm"));
}

}  // namespace orv
