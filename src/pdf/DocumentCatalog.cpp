/*
 * Finds or creates the form under the catalog's /AcroForm, handing the catalog's carrier to each
 * InteractiveForm it makes.
 */
#include "pdf/DocumentCatalog.hpp"

namespace orv {

DocumentCatalog::DocumentCatalog(PdfDocument& document, QPDFObjectHandle dictionary)
    : carrier_(document, dictionary), dictionary_(std::move(dictionary)) {}

std::optional<InteractiveForm> DocumentCatalog::interactiveForm() {
    auto form = dictionary_.getKey("/AcroForm");
    if (!form.isDictionary()) {
        return std::nullopt;
    }
    InteractiveForm result(carrier_, form);
    result.completeDefaults();
    return result;
}

InteractiveForm DocumentCatalog::createInteractiveForm() {
    auto form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", QPDFObjectHandle::newArray());
    // Replaces any /AcroForm already present, so a caller that wants to keep an existing form must
    // try interactiveForm() first.
    dictionary_.replaceKey("/AcroForm", form);
    carrier_.changed();
    // replaceKey stores direct objects as given, so this handle is the catalog's own entry.
    return InteractiveForm(carrier_, dictionary_.getKey("/AcroForm"));
}

}  // namespace orv
