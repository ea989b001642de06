#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// The same with other arguments for "openssl req": the key ("-newkey" and what follows, e.g.
// {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}) and extras such as "-addext".
TestIdentity makeSelfSignedIdentity(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& subject, const std::string& password,
                                    const std::vector<std::string>& keyArguments,
                                    const std::vector<std::string>& extraArguments = {});

}  // namespace orv::test
