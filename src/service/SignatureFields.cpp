// The signature fields of OrvPdfSigner: taking away the invisible field that
// adding the signature creates, and adding one visible field per box.
#include "service/OrvPdfSigner.hpp"

#include "pdf/ContentStreamWriter.hpp"
#include "pdf/PdfDocument.hpp"
#include "pdf/PdfValues.hpp"
#include "service/SignatureAppearance.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>

namespace orv {
namespace {

// The resource dictionary that the drawing's fonts need.
QPDFObjectHandle resourcesOf(const ContentStreamWriter& cs) {
    // Stays empty when the drawing used no font; /Font is added only when it has entries.
    auto resources = QPDFObjectHandle::newDictionary();
    if (cs.fontResources().empty()) {
        return resources;
    }
    auto fonts = QPDFObjectHandle::newDictionary();
    for (const auto& font : cs.fontResources()) {
        fonts.replaceKey("/" + font.key,
                         standardType1Font("/" + font.baseFont, "/" + font.encoding));
    }
    resources.replaceKey("/Font", fonts);
    return resources;
}

}  // namespace

// Finds the field whose stored /V is the given signature object, takes its widgets off their pages
// and then drops the field from the form. This has to run before addVisualSignatureField, whose
// fields are given the same signature and would match too. At most one field is removed, and
// finding none is logged as a warning, not thrown.
void OrvPdfSigner::removeAutoCreatedSignatureField(PdfDocument& doc, InteractiveForm& acroForm,
                                                   const QPDFObjectHandle& signature) const {
    auto fields = acroForm.fields();
    log_->info("   removeAutoCreatedSignatureField: {} total fields in AcroForm", fields.size());
    for (std::size_t index = 0; index < fields.size(); ++index) {
        const auto& field = fields[index];
        log_->info("     Field[{}]: type={}, name='{}', isSigField={}", index, field.kindName(),
                   field.partialName().value_or("null"), field.isSignatureField());
    }

    // The index is unsigned, so it is compared before it is decremented: three fields are visited
    // as 2, 1, 0, and an empty list is not entered.
    for (std::size_t index = fields.size(); index-- > 0;) {
        const auto& field = fields[index];
        if (!field.isSignatureField()) {
            continue;
        }
        const auto name = field.partialName().value_or("null");
        // A field's value read as a signature is always an object of its own, never
        // the very signature just added; only the stored /V can be that object.
        const bool refMatch = false;
        const bool cosMatch = field.storedValue().isSameObjectAs(signature);
        log_->info("     SigField[{}]: name='{}', refMatch={}, cosMatch={}", index, name, refMatch,
                   cosMatch);
        if (!refMatch && !cosMatch) {
            continue;
        }
        // The widgets go first; a widget left in a page's annotations would still belong to a
        // field that the form no longer lists.
        for (const auto& widget : field.widgets()) {
            if (auto page = doc.pageOf(widget)) {
                const bool removed = page->annotations().remove(widget);
                log_->info("   Removed widget from page annotations: {}", removed);
            } else {
                log_->warn("   Widget has no page reference");
            }
        }
        // The field is not used after this; the log line relies on the name taken earlier.
        // Returning at once also means that no index is used after the list has shifted.
        fields.removeAt(index);
        log_->info("   Removed auto-created field: '{}'", name);
        return;
    }
    log_->warn("   No auto-created field was removed!");
}

void OrvPdfSigner::addVisualSignatureField(PdfDocument& doc, const SignatureBox& box,
                                           const QPDFObjectHandle& signature,
                                           const SignerTexts& texts) {
    auto acroForm = doc.catalog().interactiveForm();
    auto page = doc.page(box.page);

    auto field = doc.createSignatureField();
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch()).count();
    // After its largest value the counter goes on from its smallest; the step is
    // taken on the unsigned form, where it is defined.
    const auto counter =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(fieldCounter_.fetch_add(1)) + 1u);
    field.setPartialName(fmt::format("Sig_Page{}_{}_{}", box.page, millis, counter));
    field.setValue(signature);

    field.setRectangle(pdfRectangle(box.x, box.y, box.x + box.width, box.y + box.height));
    field.setPage(page.dictionary());

    ContentStreamWriter cs;
    appearance_.drawVectorSignatureAppearance(cs, box.width, box.height, texts);
    field.setNormalAppearance(doc.createFormXObject(pdfRectangle(0, 0, box.width, box.height),
                                                    resourcesOf(cs), std::string(cs.content())));
    field.setAppearanceState("/N");

    acroForm->fields().add(field);
    page.annotations().add(field.dictionary());
    log_->info(
        "   Visual field added on page {} at ({:.1f}, {:.1f}) - "
        "marked for update",
        box.page, box.x, box.y);
}

}  // namespace orv
