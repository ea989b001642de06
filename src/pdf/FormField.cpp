/*
 * Reads entries of a form's field tree into typed handles and edits them in place. FormField::read
 * sorts a dictionary first by its kids, then by the inherited /FT and /Ff, and pairs it with a
 * carrier derived from the holder's; children passes each kid back through read. Every setter ends
 * in set, which replaces the key and then reports to the carrier. Handles share the underlying
 * dictionary, so copies of a FormField edit the same field.
 */
#include "pdf/FormField.hpp"

#include "pdf/PdfValues.hpp"

#include <set>

namespace orv {
namespace {

// Bits of /Ff that tell the kinds of button and choice fields apart.
constexpr long long kRadioFlag = 1 << 15;
// PDF numbers flag bits from 1, so its bit position 17 is 1 << 16 here.
constexpr long long kPushButtonFlag = 1 << 16;
constexpr long long kComboFlag = 1 << 17;

// A value looked up through the /Parent chain, for the inheritable /FT and /Ff; a chain that
// loops ends where it repeats.
QPDFObjectHandle inherited(QPDFObjectHandle dictionary, const std::string& key) {
    std::set<QPDFObjGen> seen;
    while (dictionary.isDictionary()) {
        // hasKey is false for a null value too, so a null entry does not hide the one of an
        // ancestor.
        if (dictionary.hasKey(key)) {
            return dictionary.getKey(key);
        }
        // Only indirect objects have an identity to compare. The key was looked up before this
        // test, so stopping at a repeat misses nothing.
        if (dictionary.isIndirect() && !seen.insert(dictionary.getObjGen()).second) {
            break;
        }
        dictionary = dictionary.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

// A kid with /T is a field of its own; a kid without one is normally just a widget of this field.
// One named kid is enough.
bool hasKidsWithPartialName(QPDFObjectHandle dictionary) {
    auto kids = dictionary.getKey("/Kids");
    if (!kids.isArray()) {
        return false;
    }
    for (auto kid : kids.aitems()) {
        if (kid.isDictionary() && kid.hasKey("/T")) {
            return true;
        }
    }
    return false;
}

std::optional<FormField::Kind> terminalKind(QPDFObjectHandle dictionary) {
    auto type = inherited(dictionary, "/FT");
    if (!type.isName()) {
        return std::nullopt;
    }
    auto flagsValue = inherited(dictionary, "/Ff");
    // Without an integer /Ff no flag is set, so /Btn gives a check box and /Ch a list box.
    const long long flags = flagsValue.isInteger() ? flagsValue.getIntValue() : 0;
    const std::string name = type.getName();
    if (name == "/Sig") {
        return FormField::Kind::Signature;
    }
    if (name == "/Tx") {
        return FormField::Kind::Text;
    }
    if (name == "/Btn") {
        // The push button bit wins when both are set: 65536 + 32768 = 98304 gives PushButton.
        if (flags & kPushButtonFlag) {
            return FormField::Kind::PushButton;
        }
        return (flags & kRadioFlag) ? FormField::Kind::RadioButton : FormField::Kind::CheckBox;
    }
    if (name == "/Ch") {
        return (flags & kComboFlag) ? FormField::Kind::ComboBox : FormField::Kind::ListBox;
    }
    return std::nullopt;
}

}  // namespace

FormField::FormField(ChangeCarrier carrier, QPDFObjectHandle dictionary, Kind kind)
    : carrier_(std::move(carrier)), dictionary_(std::move(dictionary)), kind_(kind) {}

std::optional<FormField> FormField::read(const ChangeCarrier& holder, QPDFObjectHandle entry) {
    if (!entry.isDictionary()) {
        return std::nullopt;
    }
    // Kids are tested before the type because a parent may carry /FT merely for its kids to
    // inherit. A /Sig dictionary with named kids is therefore NonTerminal, and isSignatureField is
    // false for it.
    if (hasKidsWithPartialName(entry)) {
        return FormField(holder.inside(entry), entry, Kind::NonTerminal);
    }
    if (const auto kind = terminalKind(entry)) {
        return FormField(holder.inside(entry), entry, *kind);
    }
    return std::nullopt;
}

std::string_view FormField::kindName() const {
    switch (kind_) {
        case Kind::NonTerminal:
            return "NonTerminalField";
        case Kind::Signature:
            return "SignatureField";
        case Kind::Text:
            return "TextField";
        case Kind::CheckBox:
            return "CheckBox";
        case Kind::RadioButton:
            return "RadioButton";
        case Kind::PushButton:
            return "PushButton";
        case Kind::ComboBox:
            return "ComboBox";
        case Kind::ListBox:
            return "ListBox";
    }
    // Reached only by a value outside the enumerators; with no default label, the compiler can
    // warn about an enumerator that lacks a case.
    return "Field";
}

std::optional<std::string> FormField::partialName() const {
    auto name = dictionary().getKey("/T");
    if (!name.isString()) {
        return std::nullopt;
    }
    return textOf(name);
}

void FormField::setPartialName(std::string_view utf8) {
    set("/T", pdfTextString(utf8));
}

QPDFObjectHandle FormField::storedValue() const {
    return dictionary().getKey("/V");
}

void FormField::setValue(QPDFObjectHandle value) {
    set("/V", std::move(value));
}

void FormField::setRectangle(QPDFObjectHandle rectangle) {
    set("/Rect", std::move(rectangle));
}

void FormField::setPage(QPDFObjectHandle pageDictionary) {
    set("/P", std::move(pageDictionary));
}

// Replaces the whole /AP, so rollover and down appearances set earlier go with it.
void FormField::setNormalAppearance(QPDFObjectHandle form) {
    auto appearance = QPDFObjectHandle::newDictionary();
    appearance.replaceKey("/N", form);
    set("/AP", appearance);
}

void FormField::setAppearanceState(const std::string& name) {
    set("/AS", QPDFObjectHandle::newName(name));
}

// The one place that writes to the dictionary. replaceKey alone changes just the object in memory;
// without the call to changed, the carrier would not learn of the edit.
void FormField::set(const std::string& key, QPDFObjectHandle value) {
    dictionary_.replaceKey(key, value);
    carrier_.changed();
}

// Goes by /Kids and not by the kind: an empty array gives no widgets at all, and the kids of a
// non-terminal field are listed like any others.
std::vector<QPDFObjectHandle> FormField::widgets() const {
    auto kids = dictionary().getKey("/Kids");
    if (!kids.isArray()) {
        return {dictionary_};
    }
    std::vector<QPDFObjectHandle> result;
    for (auto kid : kids.aitems()) {
        if (kid.isDictionary()) {
            result.push_back(kid);
        }
    }
    return result;
}

std::vector<FormField> FormField::children() const {
    std::vector<FormField> result;
    // Past this test /Kids is known to have been an array when the field was read.
    if (kind_ != Kind::NonTerminal) {
        return result;
    }
    const auto kids = carrier_.inside(dictionary().getKey("/Kids"));
    for (auto kid : dictionary().getKey("/Kids").aitems()) {
        // A kid without /T still counts when it has or inherits an /FT. One level is read and
        // loops are not noticed, so a caller that walks the tree must remember what it visited.
        if (auto field = read(kids, kid)) {
            result.push_back(std::move(*field));
        }
    }
    return result;
}

}  // namespace orv
