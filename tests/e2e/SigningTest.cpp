/*
 * Signs documents through the running service and checks the result with external tools, the error
 * answers, and the behaviour under parallel load. The suite set-up starts one process and keeps
 * two signers and two Base64 documents in static members, which the tests and their threads only
 * read. A test builds a body with request(), sends it with post() and reads the answer or a log
 * from the data directory. SigningFailures, a fixture class of its own, gets a separate service.
 */
#include "e2e/ServiceProcess.hpp"
#include "helpers/CaseName.hpp"
#include "helpers/Command.hpp"
#include "helpers/TestPdfs.hpp"
#include "helpers/TestPki.hpp"
#include "http/LoopbackClient.hpp"
#include "support/Base64.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/src.hpp>
#include <memory>

#include <future>

namespace orv {
namespace {

using test::LoopbackClient;
using test::ServiceProcess;

// One running service for the suite, two signers and documents of two sizes.
class Signing : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--server.port=0"});
        port_ = service_->awaitStarted();
        // The identities are written into the service's temporary folder, so service_ has to be
        // created before them and released after them.
        const auto dir = service_->path("");
        first_ = std::make_unique<test::TestIdentity>(
            test::makeSelfSignedIdentity(dir, "first", "/CN=Asha Rao/O=Orv Test Works", "one"));
        second_ = std::make_unique<test::TestIdentity>(
            test::makeSelfSignedIdentity(dir, "second", "/CN=Ben Okafor/O=Second Org", "two"));
        smallPdf_ =
            std::make_unique<std::string>(encodeBase64(test::bytesOf(test::makeBasePdf(1))));
        largePdf_ = std::make_unique<std::string>(encodeBase64(test::bytesOf(largePdf())));
    }
    static void TearDownTestSuite() {
        largePdf_.reset();
        smallPdf_.reset();
        second_.reset();
        first_.reset();
        service_.reset();
    }

    // A one-page document carrying an unused stream of about eight million bytes.
    static std::string largePdf() {
        auto bodies = test::basePdfBodies(1);
        std::string filler;
        filler.reserve(8'000'000);
        // Adds one character per pass, so it stops at exactly 8,000,000. Since 7919 leaves 15 when
        // divided by 26, the letters run A, P, E, T and so on. The product exceeds 32 bits for
        // large i and wraps, which is well defined for unsigned values.
        for (std::uint32_t i = 0; filler.size() < 8'000'000; ++i) {
            filler += static_cast<char>('A' + (i * 7919u) % 26);
        }
        bodies.push_back("<< /Length ? >>\nstream\n" + filler + "\nendstream");
        return test::makePdf(bodies);
    }

    // Fills the optional members as well; location is null, which must be accepted like an absent
    // value.
    static boost::json::object request(const test::TestIdentity& identity,
                                       const std::string& password, const std::string& pdf) {
        return {{"pdfBase64", pdf},
                {"pfxPath", identity.pfx.string()},
                {"pfxPassword", password},
                {"signatures",
                 boost::json::array{
                     {{"page", 1}, {"x", 40}, {"y", 40}, {"width", 220}, {"height", 90}}}},
                {"erpUsername", "asha.rao"},
                {"reason", "Approved"},
                {"location", nullptr}};
    }

    // Uses no shared mutable state, so many threads can call it at once.
    static LoopbackClient::Response post(const boost::json::object& body) {
        LoopbackClient client("127.0.0.1", port_);
        return client.exchange(test::jsonPost("/orv/sign", boost::json::serialize(body)));
    }

    // Reads a file of the service's data directory as it stands, with the entries of earlier tests
    // in the same suite.
    static std::string file(const std::string& name) {
        return test::readFile(service_->dataDir() / name);
    }

    static inline std::unique_ptr<ServiceProcess> service_;
    static inline std::uint16_t port_ = 0;
    static inline std::unique_ptr<test::TestIdentity> first_;
    static inline std::unique_ptr<test::TestIdentity> second_;
    static inline std::unique_ptr<std::string> smallPdf_;
    static inline std::unique_ptr<std::string> largePdf_;
};

TEST_F(Signing, ASignedDocumentPassesIndependentChecks) {
    const auto response = post(request(*first_, "one", *smallPdf_));
    ASSERT_EQ(response.result_int(), 200u) << response.body();
    const auto answer = boost::json::parse(response.body()).as_object();
    std::vector<std::string> keys;
    for (const auto& entry : answer) {
        keys.emplace_back(entry.key());
    }
    // Compares names and order, so a new or moved member in the answer fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"signedPdfBase64", "success", "certCN", "certOrg"}));
    EXPECT_EQ(answer.at("success"), true);
    EXPECT_EQ(answer.at("certCN").as_string(), "Asha Rao");
    EXPECT_EQ(answer.at("certOrg").as_string(), "Orv Test Works");

    const auto signedPath = service_->path("signed.pdf");
    const auto signedPdf = decodeBase64(answer.at("signedPdfBase64").as_string());
    // The tools read from disk, so the decoded document is first stored in the service's folder.
    test::writeFile(signedPath, test::textOf(signedPdf));
    const auto check = test::runCommand({"qpdf", "--check", signedPath.string()});
    // qpdf returns 0 only when it finds neither errors nor warnings in the file's structure.
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto signature = test::runCommand({"pdfsig", signedPath.string()});
    // Looks at the signature's own validity; whether the certificate is trusted is a separate
    // matter in pdfsig's output, and this one is self-signed.
    EXPECT_NE(signature.output.find("Signature is Valid"), std::string::npos) << signature.output;

    EXPECT_NE(file("audit.log").find("DOCUMENT_SIGNED"), std::string::npos);
}

struct Failing {
    const char* name;
    std::function<void(boost::json::object&)> apply;
};

class SigningFailures : public Signing, public testing::WithParamInterface<Failing> {};

// These requests pass the checks for required members and then fail during signing, so the
// controller answers in its own shape and not with the HTTP layer's document.
TEST_P(SigningFailures, AnswerSigningFailedAndLogIt) {
    auto body = request(*first_, "one", *smallPdf_);
    GetParam().apply(body);
    const auto response = post(body);
    EXPECT_EQ(response.result_int(), 500u);
    const auto answer = boost::json::parse(response.body()).as_object();
    // Exactly success and error: a failed signing must return no document.
    ASSERT_EQ(answer.size(), 2u) << response.body();
    EXPECT_EQ(answer.at("success"), false);
    EXPECT_TRUE(std::string_view(answer.at("error").as_string()).starts_with("Signing failed: "))
        << response.body();
    EXPECT_NE(file("service.log").find("OrvSignController : Signing failed"), std::string::npos);
}

// An empty password is present, so it isn't reported as missing but fails as a wrong one would.
// Faults inside a box are also signing failures with the controller's answer, unlike a signatures
// member that isn't a list at all.
INSTANTIATE_TEST_SUITE_P(
    Signing, SigningFailures,
    testing::Values(
        Failing{"missingCertificateFile",
                [](auto& b) { b["pfxPath"] = "/nonexistent/orv/missing.p12"; }},
        Failing{"wrongPassword", [](auto& b) { b["pfxPassword"] = "wrong"; }},
        Failing{"emptyPassword", [](auto& b) { b["pfxPassword"] = ""; }},
        Failing{"notBase64", [](auto& b) { b["pdfBase64"] = "%%%"; }},
        Failing{"notAPdf", [](auto& b) { b["pdfBase64"] = "aGVsbG8gd29ybGQ="; }},
        Failing{"boxWithoutPage",
                [](auto& b) {
                    // The page has no default: leaving it out fails the signing.
                    b["signatures"] =
                        boost::json::array{{{"x", 1}, {"y", 1}, {"width", 10}, {"height", 10}}};
                }},
        Failing{"boxWithFraction",
                [](auto& b) {
                    // A fraction must be refused, not rounded to 1 or 2.
                    b["signatures"] = boost::json::array{
                        {{"page", 1}, {"x", 1.5}, {"y", 1}, {"width", 10}, {"height", 10}}};
                }},
        Failing{
            "boxBeyond32Bits",
            [](auto& b) {
                // One more than 2,147,483,647, the largest signed 32-bit value, so a silent
                // narrowing would turn it negative. The LL suffix makes the literal 64 bits wide.
                b["signatures"] = boost::json::array{
                    {{"page", 1}, {"x", 2147483648LL}, {"y", 1}, {"width", 10}, {"height", 10}}};
            }}),
    test::CaseName());

TEST_F(Signing, SixtyFourConcurrentSigningsKeepTheirOwnCertificates) {
    std::vector<std::future<LoopbackClient::Response>> answers;
    for (int i = 0; i < 64; ++i) {
        const bool first = i % 2 == 0;
        // Captures first by value, because the loop variable has moved on or is gone when the
        // thread runs.
        answers.push_back(std::async(std::launch::async, [first] {
            return post(first ? request(*first_, "one", *smallPdf_)
                              : request(*second_, "two", *smallPdf_));
        }));
    }
    for (int i = 0; i < 64; ++i) {
        const auto response = answers[static_cast<std::size_t>(i)].get();
        ASSERT_EQ(response.result_int(), 200u) << response.body();
        const auto answer = boost::json::parse(response.body()).as_object();
        // The futures are read in the order they were started, so i again tells which signer was
        // used, whatever order the service finished in.
        EXPECT_EQ(answer.at("certCN").as_string(), i % 2 == 0 ? "Asha Rao" : "Ben Okafor");
    }

    const auto audit = file("audit.log");
    int asha = 0;
    int ben = 0;
    // The step is in the body: start moves past the line and its two-byte CRLF. A last line
    // without CRLF stops the test, as it would mean an incomplete entry.
    for (std::size_t start = 0; start < audit.size();) {
        const auto end = audit.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "a line was cut";
        const auto line = audit.substr(start, end - start);
        start = end + 2;
        ASSERT_NE(line.find("DOCUMENT_SIGNED"), std::string::npos) << line;
        const bool isAsha = line.find("Asha Rao") != std::string::npos;
        const bool isBen = line.find("Ben Okafor") != std::string::npos;
        // Fails when both names or neither are in the line, so it detects mixed as well as foreign
        // entries.
        EXPECT_NE(isAsha, isBen) << line;
        asha += isAsha ? 1 : 0;
        ben += isBen ? 1 : 0;
    }
    // Half of the 64 signings belong to each signer. It is a lower bound because other tests of
    // the suite sign on the same service and add entries.
    EXPECT_GE(asha, 32);
    EXPECT_GE(ben, 32);
}

TEST_F(Signing, StatusAnswersWhileLargeDocumentsAreSigned) {
    std::vector<std::future<LoopbackClient::Response>> signings;
    for (int i = 0; i < 16; ++i) {
        // The threads start at once, and their results are collected only after the status
        // requests, so status has to answer without any signing being awaited first.
        signings.push_back(std::async(std::launch::async,
                                      [] { return post(request(*first_, "one", *largePdf_)); }));
    }
    for (int i = 0; i < 10; ++i) {
        LoopbackClient client("127.0.0.1", port_);
        EXPECT_EQ(client.exchange(test::get("/orv/status")).result_int(), 200u);
    }
    // The large documents must also succeed, not merely leave the service responsive.
    for (auto& signing : signings) {
        EXPECT_EQ(signing.get().result_int(), 200u);
    }
}

TEST_F(Signing, ASigningCompletesWhileThreeHundredIdleConnectionsAreOpen) {
    // Holds the clients until the test returns, so their connections aren't closed while the
    // signing below runs. They send nothing, and the service must still accept one more connection
    // and finish its work.
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<LoopbackClient>("127.0.0.1", port_));
    }
    EXPECT_EQ(post(request(*second_, "two", *smallPdf_)).result_int(), 200u);
}

}  // namespace
}  // namespace orv
