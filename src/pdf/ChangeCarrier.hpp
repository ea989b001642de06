#pragma once

#include "pdf/Qpdf.hpp"

namespace orv {

class PdfDocument;

// The object of its own whose rewrite carries a change: a direct dictionary or array travels
// inside the object that holds it, so a change to it is a change of that object. Helpers that
// change a dictionary hold its carrier and report every change to it; callers never mark.
class ChangeCarrier {
  public:
    // The object itself as the carrier of what it holds.
    ChangeCarrier(PdfDocument& document, QPDFObjectHandle object);

    // The carrier of a value held inside this carrier's object: the value itself when it is an
    // object of its own, else this carrier.
    ChangeCarrier inside(const QPDFObjectHandle& value) const;

    // The carrier's object is written into the update. Objects made in memory need no mark:
    // they are written whenever a written object reaches them.
    void changed() const;

  private:
    PdfDocument* document_;
    QPDFObjectHandle object_;
};

}  // namespace orv
