#pragma once

#include "pdf/ChangeCarrier.hpp"
#include "pdf/InteractiveForm.hpp"
#include "pdf/Qpdf.hpp"

#include <optional>

namespace orv {

class PdfDocument;

// The document catalog (the trailer's /Root).
class DocumentCatalog {
  public:
    DocumentCatalog(PdfDocument& document, QPDFObjectHandle dictionary);

    QPDFObjectHandle dictionary() const { return dictionary_; }

    // The interactive form with its defaults completed (InteractiveForm::completeDefaults);
    // nothing when the catalog has no form dictionary.
    std::optional<InteractiveForm> interactiveForm();

    // A new form holding an empty /Fields only, set as the catalog's /AcroForm and stored inside
    // the catalog dictionary.
    InteractiveForm createInteractiveForm();

  private:
    ChangeCarrier carrier_;
    QPDFObjectHandle dictionary_;
};

}  // namespace orv
