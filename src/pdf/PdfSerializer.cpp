/*
 * Turns a parsed value into PDF syntax by recursion, appending to a string the caller owns. Direct
 * arrays and dictionaries are written out in full, while an indirect value ends the descent as a
 * reference. Strings are encrypted on the way when the serializer was given an encryption, with
 * the number of the object being written, so one serializer serves one object.
 */
#include "pdf/PdfSerializer.hpp"

#include "support/Failure.hpp"
#include "support/Text.hpp"

#include <string_view>

namespace orv {
namespace {

bool isRegularNameByte(unsigned char byte) {
    // '#' is listed because it starts an escape: a literal one in a name must itself be written as
    // #23.
    static constexpr std::string_view delimiters = "()<>[]{}/%#";
    return byte > 0x20 && byte < 0x7F &&
           delimiters.find(static_cast<char>(byte)) == delimiters.npos;
}

bool isPrintable(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

}  // namespace

PdfSerializer::PdfSerializer(std::string& out, std::optional<DocumentEncryption> encryption,
                             QPDFObjGen object)
    : out_(out), encryption_(std::move(encryption)), object_(object) {}

void PdfSerializer::writeName(std::string& out, std::string_view name) {
    out += '/';
    // The parser keeps names with their leading slash and # escapes already resolved.
    for (const char c : name.substr(name.starts_with('/') ? 1 : 0)) {
        const auto byte = static_cast<unsigned char>(c);
        if (isRegularNameByte(byte)) {
            out += c;
        } else {
            // A name held as "/A B" comes out as /A#20B.
            out += '#';
            appendHexByte(out, byte);
        }
    }
}

void PdfSerializer::writeHexString(std::string& out, std::string_view bytes) {
    out += '<';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        appendHexByte(out, byte);
    }
    out += '>';
}

void PdfSerializer::writeString(std::string_view bytes) {
    if (encryption_) {
        // Encrypted bytes can take any value, so they go out in hex without the test for printable
        // text.
        writeHexString(out_, encryption_->encryptString(bytes, object_));
        return;
    }
    if (!isPrintable(bytes)) {
        writeHexString(out_, bytes);
        return;
    }
    out_ += '(';
    for (const char c : bytes) {
        // Escaping both parentheses means they need not balance: a(b becomes (a\(b).
        if (c == '(' || c == ')' || c == '\\') {
            out_ += '\\';
        }
        out_ += c;
    }
    out_ += ')';
}

void PdfSerializer::writeDictionaryEntry(const std::string& key, QPDFObjectHandle value) {
    writeName(out_, key);
    out_ += ' ';
    write(value);
    out_ += '\n';
}

void PdfSerializer::write(QPDFObjectHandle value) {
    // This test must come before the type switch. It keeps cycles such as a page and its parent
    // from recursing forever, and lets a stream be referred to although the switch cannot write
    // one. An object passed in as an indirect handle therefore yields "5 0 R", not its content.
    if (value.isIndirect()) {
        out_ += std::to_string(value.getObjectID()) + ' ' + std::to_string(value.getGeneration()) +
                " R";
        return;
    }
    switch (value.getTypeCode()) {
        case ::ot_null:
        case ::ot_reserved:
        case ::ot_uninitialized:
            out_ += "null";
            return;
        case ::ot_boolean:
            out_ += value.getBoolValue() ? "true" : "false";
            return;
        case ::ot_integer:
            out_ += std::to_string(value.getIntValue());
            return;
        case ::ot_real:
            // The parser hands a real over as text, so no digits are lost through a floating-point
            // conversion.
            out_ += value.getRealValue();
            return;
        case ::ot_name:
            writeName(out_, value.getName());
            return;
        case ::ot_string:
            writeString(value.getStringValue());
            return;
        case ::ot_array: {
            out_ += '[';
            bool first = true;
            for (auto item : value.aitems()) {
                if (!first) {
                    out_ += ' ';
                }
                first = false;
                // Items share this serializer, so strings nested in direct values are encrypted
                // under the number of the enclosing object.
                write(item);
            }
            out_ += ']';
            return;
        }
        case ::ot_dictionary:
            out_ += "<<\n";
            for (const auto& key : value.getKeys()) {
                writeDictionaryEntry(key, value.getKey(key));
            }
            out_ += ">>";
            return;
        default:
            // A direct stream ends up here; text appended before the throw stays in out_.
            throw IoFailure(std::string("Cannot write a PDF value of type ") + value.getTypeName());
    }
}

std::string serializeValue(QPDFObjectHandle value) {
    std::string out;
    // Without encryption the object number is never used, so an empty one will do.
    PdfSerializer(out, std::nullopt, QPDFObjGen()).write(value);
    return out;
}

}  // namespace orv
