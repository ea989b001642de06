#pragma once

#include "pdf/Qpdf.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The encryption of a document that opened with the empty user password, applied to the strings
// and streams of objects written back into it: each object under its own key, with the method
// the document uses for strings and for streams (RC4, or AES-CBC with a fresh random IV).
class DocumentEncryption {
  public:
    // Nothing for a document that is not encrypted.
    static std::optional<DocumentEncryption> of(QPDF& qpdf);

    std::string encryptString(std::string_view plain, QPDFObjGen object) const;
    std::string encryptStream(std::string_view plain, QPDFObjGen object) const;

  private:
    enum class Method { Identity, Rc4, Aes128, Aes256 };

    DocumentEncryption(std::string fileKey, int version, int revision, Method strings,
                       Method streams);
    std::string encrypt(Method method, std::string_view plain, QPDFObjGen object) const;

    std::string fileKey_;
    int version_;
    int revision_;
    Method strings_;
    Method streams_;
};

}  // namespace orv
