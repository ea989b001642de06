/*
 * Wraps the form dictionary and reports each edit to the carrier of the object that holds it.
 * Nested dictionaries get carriers derived step by step, since each may be an indirect object of
 * its own.
 */
#include "pdf/InteractiveForm.hpp"

#include "pdf/PdfValues.hpp"

namespace orv {
namespace {

// Size 0 asks the reader to choose the size. The font name must match the /Helv key that
// completeDefaults puts into /DR.
constexpr char kDefaultAppearance[] = "/Helv 0 Tf 0 g ";

// The dictionary under key, created inside holder when missing or of the wrong kind.
QPDFObjectHandle subDictionary(QPDFObjectHandle holder, const ChangeCarrier& carrier,
                               const std::string& key) {
    if (!holder.getKey(key).isDictionary()) {
        holder.replaceKey(key, QPDFObjectHandle::newDictionary());
        carrier.changed();
    }
    return holder.getKey(key);
}

}  // namespace

InteractiveForm::InteractiveForm(const ChangeCarrier& holder, QPDFObjectHandle dictionary)
    : carrier_(holder.inside(dictionary)), dictionary_(std::move(dictionary)) {}

PdfList<FormField> InteractiveForm::fields() {
    // The lambda captures this carrier by value, so the returned list can still use it after this
    // call.
    const auto entries = carrier_.inside(dictionary_.getKey("/Fields"));
    return PdfList<FormField>(carrier_, dictionary_, "/Fields", [entries](QPDFObjectHandle entry) {
        return FormField::read(entries, std::move(entry));
    });
}

int InteractiveForm::signatureFlags() const {
    auto flags = dictionary().getKey("/SigFlags");
    return flags.isInteger() ? flags.getIntValueAsInt() : 0;
}

// Overwrites all bits; to keep those present, combine them with signatureFlags first, as
// addSignature does.
void InteractiveForm::setSignatureFlags(int flags) {
    dictionary_.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(flags));
    carrier_.changed();
}

void InteractiveForm::setNeedAppearances(bool value) {
    dictionary_.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(value));
    carrier_.changed();
}

void InteractiveForm::completeDefaults() {
    auto appearance = dictionary_.getKey("/DA");
    if (!appearance.isString() || appearance.getStringValue().empty()) {
        dictionary_.replaceKey("/DA", QPDFObjectHandle::newString(kDefaultAppearance));
        carrier_.changed();
    }
    auto resources = subDictionary(dictionary_, carrier_, "/DR");
    const auto resourcesCarrier = carrier_.inside(resources);
    // Must follow the /DR step, as it works on the dictionary found or created there.
    auto fonts = subDictionary(resources, resourcesCarrier, "/Font");
    const auto fontsCarrier = resourcesCarrier.inside(fonts);
    // An existing entry under the name is kept, whatever font it holds.
    if (!fonts.hasKey("/Helv")) {
        fonts.replaceKey("/Helv", standardType1Font("/Helvetica", "/WinAnsiEncoding"));
        fontsCarrier.changed();
    }
    if (!fonts.hasKey("/ZaDb")) {
        fonts.replaceKey("/ZaDb", standardType1Font("/ZapfDingbats"));
        fontsCarrier.changed();
    }
}

}  // namespace orv
