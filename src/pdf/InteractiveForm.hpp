#pragma once

#include "pdf/FormField.hpp"
#include "pdf/PdfList.hpp"
#include "pdf/Qpdf.hpp"

namespace orv {

class PdfDocument;

// The document's interactive form (the catalog's /AcroForm).
class InteractiveForm {
  public:
    // /SigFlags bits.
    static constexpr int signaturesExist = 1;
    static constexpr int appendOnly = 2;

    InteractiveForm(PdfDocument& document, QPDFObjectHandle dictionary);

    QPDFObjectHandle dictionary() const { return dictionary_; }

    // A view of the root fields (/Fields), leaving out entries that are no fields.
    PdfList<FormField> fields() const;

    int signatureFlags() const;
    void setSignatureFlags(int flags);
    bool needAppearances() const;
    void setNeedAppearances(bool value);

    // Adds what a reader needs to show the form's fields and is missing: /DA "/Helv 0 Tf 0 g "
    // when absent or empty, /DR with a /Font dictionary holding the standard fonts Helvetica as
    // /Helv and ZapfDingbats as /ZaDb. Every changed object of its own is marked; true when the
    // form dictionary itself changed (its holder must be written too when it is a direct one).
    bool completeDefaults();

  private:
    PdfDocument* document_;
    // The parser's handles read only through non-const members; the object itself is shared.
    mutable QPDFObjectHandle dictionary_;
};

}  // namespace orv
