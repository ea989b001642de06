#pragma once

#include "pdf/DocumentEncryption.hpp"
#include "pdf/Qpdf.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Writes values in PDF file syntax: names with # escapes, strings as literals when they are
// printable ASCII and in hexadecimal otherwise, numbers as they were read or made, references
// as "n g R" without following them. Dictionary keys come in the parser's (sorted) order.
class PdfSerializer {
  public:
    // Strings are encrypted under the key of the indirect object they belong to, when the
    // document is encrypted.
    PdfSerializer(std::string& out, std::optional<DocumentEncryption> encryption,
                  QPDFObjGen object);

    void write(QPDFObjectHandle value);
    void writeDictionaryEntry(const std::string& key, QPDFObjectHandle value);

    static void writeName(std::string& out, std::string_view name);
    static void writeHexString(std::string& out, std::string_view bytes);

  private:
    void writeString(std::string_view bytes);

    std::string& out_;
    std::optional<DocumentEncryption> encryption_;
    QPDFObjGen object_;
};

// One value in file syntax, unencrypted.
std::string serializeValue(QPDFObjectHandle value);

}  // namespace orv
