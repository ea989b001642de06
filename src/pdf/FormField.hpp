#pragma once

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
    // reference to a missing object, or a dictionary that is neither.
    static std::optional<FormField> read(QPDFObjectHandle entry);

    QPDFObjectHandle dictionary() const { return dictionary_; }
    Kind kind() const { return kind_; }
    std::string_view kindName() const;
    bool isTerminal() const { return kind_ != Kind::NonTerminal; }
    bool isSignatureField() const { return kind_ == Kind::Signature; }

    // /T as UTF-8; nothing when absent.
    std::optional<std::string> partialName() const;
    void setPartialName(std::string_view utf8);

    // /V exactly as stored: an indirect reference stays a reference and is not followed.
    QPDFObjectHandle storedValue() const;
    void setValue(QPDFObjectHandle value);

    // The widget annotations: the field itself when it has no /Kids, else its kid dictionaries.
    std::vector<QPDFObjectHandle> widgets() const;

    // The field's own kids that are fields.
    std::vector<FormField> children() const;

  private:
    FormField(QPDFObjectHandle dictionary, Kind kind);

    // The parser's handles read only through non-const members; the object itself is shared.
    mutable QPDFObjectHandle dictionary_;
    Kind kind_;
};

}  // namespace orv
