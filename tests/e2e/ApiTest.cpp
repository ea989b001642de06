/*
 * Checks what the running service answers over loopback to incomplete, mistyped, malformed and
 * misdirected requests, and what it writes to its log. The suite set-up starts the process and
 * prepares the parts of a complete request; a case then changes that request or sends raw text,
 * and hands the answer to a shared expectation helper. Two error shapes are told apart: the HTTP
 * layer's four-member document and the controller's success/error answer. googletest runs the
 * suite set-up once per fixture class, so Api, Outcomes and RawRequests each get a service of
 * their own.
 */
#include "e2e/ServiceProcess.hpp"
#include "helpers/CaseName.hpp"
#include "helpers/TestPdfs.hpp"
#include "helpers/TestPki.hpp"
#include "http/LoopbackClient.hpp"
#include "http/ProtectiveHeadersExpectation.hpp"
#include "support/Base64.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/src.hpp>
#include <memory>

namespace orv {
namespace {

namespace http = boost::beast::http;
using test::LoopbackClient;
using test::ServiceProcess;

// One running service for the whole suite, with one certificate and a one-page document.
class Api : public testing::Test {
  protected:
    // The order matters: the identity is made in the service's own folder, so service_ must exist
    // first, and the port is known only once awaitStarted() has read it from the console. Port 0
    // lets the system pick a free port, so parallel runs don't collide.
    static void SetUpTestSuite() {
        service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--server.port=0"});
        port_ = service_->awaitStarted();
        identity_ = std::make_unique<test::TestIdentity>(test::makeSelfSignedIdentity(
            service_->path(""), "signer", "/CN=Asha Rao/O=Orv Test Works", "s3cret"));
        pdfBase64_ =
            std::make_unique<std::string>(encodeBase64(test::bytesOf(test::makeBasePdf(1))));
    }
    // Releases in reverse order of creation. Resetting service_ kills the child and waits for it;
    // without this the process would live on until static objects are destroyed at program exit.
    static void TearDownTestSuite() {
        pdfBase64_.reset();
        identity_.reset();
        service_.reset();
    }

    // Returns a fresh object per call, so a case can erase or overwrite members without affecting
    // the next one.
    static boost::json::object validRequest() {
        return {{"pdfBase64", *pdfBase64_},
                {"pfxPath", identity_->pfx.string()},
                {"pfxPassword", "s3cret"},
                {"signatures",
                 boost::json::array{
                     {{"page", 1}, {"x", 50}, {"y", 50}, {"width", 200}, {"height", 80}}}}};
    }

    // Opens a new connection per request, so no case depends on whether an earlier one left its
    // connection open.
    static LoopbackClient::Response post(const boost::json::object& body,
                                         const std::string& address = "127.0.0.1") {
        LoopbackClient client(address, port_);
        return client.exchange(test::jsonPost("/orv/sign", boost::json::serialize(body)));
    }

    // Reads the whole file, so entries from earlier tests on the same service can be in it too.
    static std::string serviceLog() { return test::readFile(service_->dataDir() / "service.log"); }

    static inline std::unique_ptr<ServiceProcess> service_;
    static inline std::uint16_t port_ = 0;
    static inline std::unique_ptr<test::TestIdentity> identity_;
    static inline std::unique_ptr<std::string> pdfBase64_;
};

void expectJsonWithProtectiveHeaders(const LoopbackClient::Response& response) {
    test::expectProtectiveHeaders(response);
    EXPECT_EQ(response[http::field::content_type], "application/json");
}

// The path is the request target without its query: a GET of /orv/sign?x=1 is expected to report
// /orv/sign.
void expectErrorDocument(const LoopbackClient::Response& response, unsigned status,
                         const std::string& path) {
    EXPECT_EQ(response.result_int(), status);
    expectJsonWithProtectiveHeaders(response);
    const auto document = boost::json::parse(response.body()).as_object();
    std::vector<std::string> keys;
    for (const auto& entry : document) {
        keys.emplace_back(entry.key());
    }
    // A parsed Boost.JSON object iterates in the order of the text, so this fixes the order of the
    // members as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "status", "error", "path"}));
    EXPECT_EQ(document.at("status").as_int64(), status);
    EXPECT_EQ(document.at("path").as_string(), path);
}

void expectErrorAnswer(const LoopbackClient::Response& response, unsigned status,
                       const std::string& message) {
    EXPECT_EQ(response.result_int(), status);
    expectJsonWithProtectiveHeaders(response);
    // Compares the serialized text, so member order, spacing and the absence of further members
    // are all part of the expectation.
    EXPECT_EQ(response.body(),
              boost::json::serialize(boost::json::object{{"success", false}, {"error", message}}));
}

struct Change {
    const char* name;
    std::function<void(boost::json::object&)> apply;
    unsigned status;
    const char* message;  // nullptr: the HTTP layer's error document
};

// Inherits the static set-up from Api and adds the parameter; the test body picks the expected
// error shape from the parameter's message.
class Outcomes : public Api, public testing::WithParamInterface<Change> {};

TEST_P(Outcomes, FollowTheValidationOrder) {
    auto body = validRequest();
    // The change is applied to this case's own copy, before it is serialized.
    GetParam().apply(body);
    const auto response = post(body);
    if (GetParam().message == nullptr) {
        expectErrorDocument(response, GetParam().status, "/orv/sign");
    } else {
        expectErrorAnswer(response, GetParam().status, GetParam().message);
    }
}

const char* const required = "pdfBase64, pfxPath, pfxPassword are required";
const char* const noList = "signatures list is required";

// The rows pin an order of checks. With both password and list missing, the answer names the
// required fields, so those are checked before the list. A null or empty list counts as missing
// and gives 400, while a list of the wrong JSON type gives 500 from the HTTP layer.
INSTANTIATE_TEST_SUITE_P(
    Api, Outcomes,
    testing::Values(
        Change{"noPassword", [](auto& b) { b.erase("pfxPassword"); }, 400, required},
        Change{"noPasswordNorList",
               [](auto& b) {
                   b.erase("pfxPassword");
                   b.erase("signatures");
               },
               400, required},
        Change{"nullDocument", [](auto& b) { b["pdfBase64"] = nullptr; }, 400, required},
        Change{"noPath", [](auto& b) { b.erase("pfxPath"); }, 400, required},
        Change{"noList", [](auto& b) { b.erase("signatures"); }, 400, noList},
        Change{"nullList", [](auto& b) { b["signatures"] = nullptr; }, 400, noList},
        Change{"emptyList", [](auto& b) { b["signatures"] = boost::json::array(); }, 400, noList},
        Change{"listAsObject", [](auto& b) { b["signatures"] = boost::json::object(); }, 500,
               nullptr},
        Change{"listAsText", [](auto& b) { b["signatures"] = "[]"; }, 500, nullptr},
        Change{"documentAsNumberBeforeAnythingElse",
               [](auto& b) {
                   // Three things are wrong at once. A missing path alone would give 400 with the
                   // required-fields message, so the expected 500 shows that the document's type
                   // is examined first.
                   b["pdfBase64"] = 12;
                   b.erase("pfxPath");
                   b.erase("signatures");
               },
               500, nullptr},
        Change{"passwordAsNumber", [](auto& b) { b["pfxPassword"] = 1234; }, 500, nullptr},
        Change{"optionalTextAsObject",
               [](auto& b) {
                   // Optional members may be left out, but one that is present with the wrong type
                   // still fails the whole request.
                   b["reason"] = boost::json::object{{"a", 1}};
               },
               500, nullptr},
        Change{"optionalTextAsBoolean", [](auto& b) { b["location"] = true; }, 500, nullptr}),
    test::CaseName());

TEST_F(Api, TypeFailuresAreLoggedByTheHttpLayerNotTheController) {
    auto body = validRequest();
    body["signatures"] = boost::json::object();
    EXPECT_EQ(post(body).result_int(), 500u);
    // The log is read once the answer has arrived, so the entry has to be in the file by then.
    const auto log = serviceLog();
    EXPECT_NE(log.find("error [orv-signing-utility]"), std::string::npos);
    EXPECT_NE(log.find("HttpServer : Request POST /orv/sign failed"), std::string::npos) << log;
}

struct Raw {
    const char* name;
    std::string request;
    unsigned status;
    const char* path;
};

// Sends complete request texts instead of a changed valid body, for requests that a JSON object
// can't express.
class RawRequests : public Api, public testing::WithParamInterface<Raw> {};

TEST_P(RawRequests, GetTheHttpLayersErrorDocument) {
    LoopbackClient client("127.0.0.1", port_);
    const auto response = client.exchange(GetParam().request);
    expectErrorDocument(response, GetParam().status, GetParam().path);
    // HTTP requires a 405 answer to list the permitted methods in Allow.
    if (GetParam().status == 405) {
        EXPECT_FALSE(response[http::field::allow].empty());
    }
}

// The row tooDeep is well-formed JSON, 1000 arrays inside one another, and is still expected to
// give 400. The row plusJson sends an array under a +json media type: 400 instead of 415 shows
// that the type was accepted and the body refused.
INSTANTIATE_TEST_SUITE_P(
    Api, RawRequests,
    testing::Values(
        Raw{"emptyBody", test::jsonPost("/orv/sign", ""), 400, "/orv/sign"},
        Raw{"malformed", test::jsonPost("/orv/sign", "{\"pdfBase64\":"), 400, "/orv/sign"},
        Raw{"notAnObject", test::jsonPost("/orv/sign", "[{}]"), 400, "/orv/sign"},
        Raw{"tooDeep",
            test::jsonPost("/orv/sign",
                           "{\"a\":" + std::string(1000, '[') + std::string(1000, ']') + "}"),
            400, "/orv/sign"},
        Raw{"notJson", test::jsonPost("/orv/sign", "{}", "text/plain"), 415, "/orv/sign"},
        Raw{"plusJson", test::jsonPost("/orv/sign", "[]", "application/vnd.orv+json"), 400,
            "/orv/sign"},
        Raw{"getOnSign", test::get("/orv/sign?x=1"), 405, "/orv/sign"},
        Raw{"postOnStatus", test::jsonPost("/orv/status", "{}"), 405, "/orv/status"},
        Raw{"unknownPath", test::get("/orv/unknown"), 404, "/orv/unknown"},
        Raw{"rootPath", test::get("/"), 404, "/"}),
    test::CaseName());

TEST_F(Api, StatusAnswersTheHostNameOverBothLoopbackAddresses) {
    // One port has to serve both IPv4 and IPv6 loopback.
    for (const char* address : {"127.0.0.1", "::1"}) {
        LoopbackClient client(address, port_);
        const auto response = client.exchange(test::get("/orv/status"));
        EXPECT_EQ(response.result_int(), 200u) << address;
        expectJsonWithProtectiveHeaders(response);
        const auto answer = boost::json::parse(response.body()).as_object();
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_FALSE(answer.at("hostname").as_string().empty());
    }
}

TEST_F(Api, OtherLoopbackAddressesAreRefusedAndLogged) {
    LoopbackClient client("127.0.0.1", port_, "127.0.0.2");
    const auto response = client.exchange(
        "GET /orv/unknown HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 127.0.0.1\r\n"
        "Forwarded: for=127.0.0.1\r\n\r\n");
    expectErrorDocument(response, 403, "/orv/unknown");
    const auto log = serviceLog();
    EXPECT_NE(log.find("warning [orv-signing-utility]"), std::string::npos) << log;
    EXPECT_NE(log.find("LocalhostOnlyFilter : REJECTED non-localhost request from 127.0.0.2"),
              std::string::npos)
        << log;
}

TEST_F(Api, ADocumentOverFifteenMillionBytesIsRefusedBeforeTheController) {
    // One byte over the limit: 15,000,001 bytes need 5,000,001 groups of three, so the Base64 text
    // has 20,000,004 characters, where 15,000,000 bytes give exactly 20,000,000.
    const std::vector<std::uint8_t> document(15'000'001, 'x');
    auto body = validRequest();
    body["pdfBase64"] = encodeBase64(document);
    // The file name serves as a marker. No other case uses it, so finding it in the log could only
    // mean that this request got as far as the certificate path.
    body["pfxPath"] = "/nonexistent/never-read.p12";
    const auto response = post(body);
    expectErrorDocument(response, 400, "/orv/sign");
    EXPECT_EQ(serviceLog().find("never-read"), std::string::npos);
}

}  // namespace
}  // namespace orv
