#pragma once

#include "pdf/ChangeCarrier.hpp"
#include "pdf/FormField.hpp"
#include "pdf/PdfList.hpp"
#include "pdf/Qpdf.hpp"

namespace orv {

class PdfDocument;

// The document's interactive form (the catalog's /AcroForm).
class InteractiveForm {
  public:
    // /SigFlags bits.
    static constexpr int kSignaturesExist = 1;
    static constexpr int kAppendOnly = 2;

    // holder: the carrier of the object that holds the form dictionary (the catalog).
    InteractiveForm(const ChangeCarrier& holder, QPDFObjectHandle dictionary);

    QPDFObjectHandle dictionary() const { return dictionary_; }

    // A view of the root fields (/Fields), leaving out entries that are no fields.
    PdfList<FormField> fields();

    int signatureFlags() const;
    void setSignatureFlags(int flags);
    void setNeedAppearances(bool value);

    // Adds what a reader needs to show the form's fields and is missing: /DA "/Helv 0 Tf 0 g "
    // when absent or empty, /DR with a /Font dictionary holding the standard fonts Helvetica as
    // /Helv and ZapfDingbats as /ZaDb.
    void completeDefaults();

  private:
    ChangeCarrier carrier_;
    QPDFObjectHandle dictionary_;
};

}  // namespace orv
