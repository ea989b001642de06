#include "helpers/TestPki.hpp"

#include "helpers/Command.hpp"

#include <stdexcept>

namespace orv::test {
namespace {

void run(const std::vector<std::string>& argv) {
    const auto result = runCommand(argv);
    if (result.exitCode != 0) {
        throw std::runtime_error(argv[0] + " failed: " + result.output);
    }
}

}  // namespace

TestIdentity makeSelfSignedIdentity(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& subject, const std::string& password) {
    TestIdentity id{dir / (name + ".key.pem"), dir / (name + ".cert.pem"), dir / (name + ".p12")};
    run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", id.keyPem.string(),
         "-out", id.certPem.string(), "-days", "365", "-subj", subject});
    run({"openssl", "pkcs12", "-export", "-inkey", id.keyPem.string(), "-in", id.certPem.string(),
         "-out", id.pfx.string(), "-passout", "pass:" + password});
    return id;
}

}  // namespace orv::test
