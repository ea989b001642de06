#pragma once

#include "pdf/ChangeCarrier.hpp"
#include "pdf/PdfList.hpp"
#include "pdf/Qpdf.hpp"

namespace orv {

class PdfDocument;

// A page dictionary of a document.
class PdfPage {
  public:
    PdfPage(PdfDocument& document, QPDFObjectHandle dictionary);

    QPDFObjectHandle dictionary() const { return dictionary_; }

    // A view of /Annots: every dictionary entry; nulls and references to missing objects are
    // left out.
    PdfList<QPDFObjectHandle> annotations();

    // /Annots becomes an array inside the page dictionary (a copy of the entries it had), so
    // that rewriting the page carries every later change of it.
    void holdAnnotationsInside();

  private:
    ChangeCarrier carrier_;
    QPDFObjectHandle dictionary_;
};

}  // namespace orv
