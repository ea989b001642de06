#include "pdf/InteractiveForm.hpp"

#include "pdf/PdfDocument.hpp"
#include "pdf/PdfValues.hpp"

namespace orv {
namespace {

constexpr char kDefaultAppearance[] = "/Helv 0 Tf 0 g ";

// The dictionary under key, created inside holder when missing or of the wrong kind.
QPDFObjectHandle subDictionary(QPDFObjectHandle holder, const std::string& key, bool& changed) {
    if (!holder.getKey(key).isDictionary()) {
        holder.replaceKey(key, QPDFObjectHandle::newDictionary());
        changed = true;
    }
    return holder.getKey(key);
}

}  // namespace

InteractiveForm::InteractiveForm(PdfDocument& document, QPDFObjectHandle dictionary)
    : document_(&document), dictionary_(std::move(dictionary)) {}

PdfList<FormField> InteractiveForm::fields() const {
    return PdfList<FormField>(*document_, dictionary_, "/Fields", &FormField::read);
}

int InteractiveForm::signatureFlags() const {
    auto flags = dictionary_.getKey("/SigFlags");
    return flags.isInteger() ? flags.getIntValueAsInt() : 0;
}

void InteractiveForm::setSignatureFlags(int flags) {
    dictionary_.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(flags));
}

bool InteractiveForm::needAppearances() const {
    auto value = dictionary_.getKey("/NeedAppearances");
    return value.isBool() && value.getBoolValue();
}

void InteractiveForm::setNeedAppearances(bool value) {
    dictionary_.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(value));
}

bool InteractiveForm::completeDefaults() {
    bool formChanged = false;
    bool resourcesChanged = false;
    bool fontsChanged = false;
    auto appearance = dictionary_.getKey("/DA");
    if (!appearance.isString() || appearance.getStringValue().empty()) {
        dictionary_.replaceKey("/DA", QPDFObjectHandle::newString(kDefaultAppearance));
        formChanged = true;
    }
    auto resources = subDictionary(dictionary_, "/DR", formChanged);
    auto fonts = subDictionary(resources, "/Font", resourcesChanged);
    if (!fonts.hasKey("/Helv")) {
        fonts.replaceKey("/Helv", standardType1Font("/Helvetica", "/WinAnsiEncoding"));
        fontsChanged = true;
    }
    if (!fonts.hasKey("/ZaDb")) {
        fonts.replaceKey("/ZaDb", standardType1Font("/ZapfDingbats"));
        fontsChanged = true;
    }
    // A change inside a direct dictionary is a change of the object that holds it.
    resourcesChanged = resourcesChanged || (fontsChanged && !fonts.isIndirect());
    formChanged = formChanged || (resourcesChanged && !resources.isIndirect());
    if (fontsChanged) {
        document_->markForUpdate(fonts);
    }
    if (resourcesChanged) {
        document_->markForUpdate(resources);
    }
    if (formChanged) {
        document_->markForUpdate(dictionary_);
    }
    return formChanged;
}

}  // namespace orv
