/*
 * Creates a self-signed certificate by running openssl as a child process and packs it with its
 * key into a PKCS#12 file. The second run reads the PEM files written by the first, so their order
 * is fixed, and a non-zero exit code of either throws with the tool's output.
 */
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
    return makeSelfSignedIdentity(dir, name, subject, password, {"-newkey", "rsa:2048"});
}

TestIdentity makeSelfSignedIdentity(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& subject, const std::string& password,
                                    const std::vector<std::string>& keyArguments,
                                    const std::vector<std::string>& extraArguments) {
    TestIdentity id{dir / (name + ".key.pem"), dir / (name + ".cert.pem"), dir / (name + ".p12")};
    std::vector<std::string> request{"openssl", "req", "-x509"};
    request.insert(request.end(), keyArguments.begin(), keyArguments.end());
    // The key must stay unencrypted: the export below passes no passphrase for it, and the child's
    // standard input is /dev/null, so it could not be asked for one.
    for (const auto& argument : {"-nodes", "-days", "365", "-subj"}) {
        request.emplace_back(argument);
    }
    request.push_back(subject);
    request.insert(request.end(), {"-keyout", id.keyPem.string(), "-out", id.certPem.string()});
    request.insert(request.end(), extraArguments.begin(), extraArguments.end());
    run(request);
    run({"openssl", "pkcs12", "-export", "-inkey", id.keyPem.string(), "-in", id.certPem.string(),
         "-out", id.pfx.string(), "-passout", "pass:" + password});
    return id;
}

}  // namespace orv::test
