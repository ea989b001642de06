#pragma once

#include "pdf/ChangeCarrier.hpp"
#include "pdf/Qpdf.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A field of the interactive form, read from its dictionary.
class FormField {
  public:
    enum class Kind {
        NonTerminal,
        Signature,
        Text,
        CheckBox,
        RadioButton,
        PushButton,
        ComboBox,
        ListBox
    };

    // The field that a /Fields or /Kids entry holds: a non-terminal field when it has kids that
    // carry a /T, else a terminal field of its (possibly inherited) /FT. Nothing for a null, a
    // reference to a missing object, or a dictionary that is neither. holder: the carrier of
    // the array that lists the entry.
    static std::optional<FormField> read(const ChangeCarrier& holder, QPDFObjectHandle entry);

    QPDFObjectHandle dictionary() const { return dictionary_; }
    std::string_view kindName() const;
    bool isSignatureField() const { return kind_ == Kind::Signature; }

    // /T as UTF-8; nothing when absent.
    std::optional<std::string> partialName() const;
    void setPartialName(std::string_view utf8);

    // /V exactly as stored: an indirect reference stays a reference and is not followed.
    QPDFObjectHandle storedValue() const;
    void setValue(QPDFObjectHandle value);

    // The entries of a field that is its own widget annotation (one without /Kids): /Rect, the
    // page /P, the normal appearance (/AP << /N form >>) and the appearance state /AS.
    void setRectangle(QPDFObjectHandle rectangle);
    void setPage(QPDFObjectHandle pageDictionary);
    void setNormalAppearance(QPDFObjectHandle form);
    void setAppearanceState(const std::string& name);

    // The widget annotations: the field itself when it has no /Kids, else its kid dictionaries.
    std::vector<QPDFObjectHandle> widgets() const;

    // The field's own kids that are fields.
    std::vector<FormField> children() const;

  private:
    FormField(ChangeCarrier carrier, QPDFObjectHandle dictionary, Kind kind);

    void set(const std::string& key, QPDFObjectHandle value);

    ChangeCarrier carrier_;
    QPDFObjectHandle dictionary_;
    Kind kind_;
};

}  // namespace orv
