#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

// Certificate material made at test time with the openssl command-line tool.
struct TestIdentity {
    std::filesystem::path keyPem;
    std::filesystem::path certPem;
    std::filesystem::path pfx;
};

// A self-signed RSA-2048 certificate with the given subject (openssl's "/CN=.../O=..." form)
// in a PKCS#12 file protected with the password (AES-256, the openssl 3 default).
TestIdentity makeSelfSignedIdentity(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& subject, const std::string& password);

}  // namespace orv::test
