/*
 * Resolves which object must be rewritten for a change and reports it to the document, which must
 * outlive the carriers made here.
 */
#include "pdf/ChangeCarrier.hpp"

#include "pdf/PdfDocument.hpp"

namespace orv {

ChangeCarrier::ChangeCarrier(PdfDocument& document, QPDFObjectHandle object)
    : document_(&document), object_(std::move(object)) {}

ChangeCarrier ChangeCarrier::inside(const QPDFObjectHandle& value) const {
    return value.isIndirect() ? ChangeCarrier(*document_, value) : *this;
}

void ChangeCarrier::changed() const {
    document_->markForUpdate(object_);
}

}  // namespace orv
