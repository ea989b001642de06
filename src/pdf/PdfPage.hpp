#pragma once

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
    PdfList<QPDFObjectHandle> annotations() const;

  private:
    PdfDocument* document_;
    // The parser's handles read only through non-const members; the object itself is shared.
    mutable QPDFObjectHandle dictionary_;
};

}  // namespace orv
