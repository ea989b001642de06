/*
 * Sends hand-written HTTP bytes to the running service to check how it frames requests: chunked
 * bodies with trailers, transfer codings, Host rules, absolute targets and bytes outside ASCII. A
 * case opens its own connection, sends one text and checks the status and, where it matters, that
 * the server closes the connection. TearDown then asks for the status on a new connection, so a
 * case that ends the service fails itself and not a later one.
 */
#include "e2e/ServiceProcess.hpp"
#include "helpers/CaseName.hpp"
#include "http/LoopbackClient.hpp"
#include "support/Utf8.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/src.hpp>
#include <memory>

namespace orv {
namespace {

using test::LoopbackClient;
using test::ServiceProcess;

// The running program, read by its own parser, over raw loopback sockets: one service for the
// suite, which every case must leave serving.
class HttpFraming : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--server.port=0"});
        port_ = service_->awaitStarted();
    }
    static void TearDownTestSuite() { service_.reset(); }

    // Runs after each test, parameterized ones included, and prints the service's console when the
    // status isn't 200.
    void TearDown() override {
        LoopbackClient after("127.0.0.1", port_);
        EXPECT_EQ(after.exchange(test::get("/orv/status")).result_int(), 200u)
            << service_->console();
    }

    static LoopbackClient client() { return LoopbackClient("127.0.0.1", port_); }

    static std::string serviceLog() { return test::readFile(service_->dataDir() / "service.log"); }

    static inline std::unique_ptr<ServiceProcess> service_;
    static inline std::uint16_t port_ = 0;
};

// Builds a body of one two-byte chunk, {}, then the zero chunk, the trailers and the empty line
// that ends the message. The trailers must bring their own CRLF after each field; an empty string
// gives a message without trailers.
std::string chunkedSign(const std::string& trailers) {
    return "POST /orv/sign HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" +
           trailers + "\r\n";
}

struct TrailerCase {
    const char* name;
    std::string trailers;
    // Any one of these is accepted. List a status once, because the test wants a count of exactly
    // 1.
    std::vector<unsigned> statuses;
};

class Trailers : public HttpFraming, public testing::WithParamInterface<TrailerCase> {};

TEST_P(Trailers, CountAgainstTheHeaderBoundAndNeverEndTheService) {
    auto connection = client();
    const auto response = connection.exchange(chunkedSign(GetParam().trailers));
    EXPECT_TRUE(std::count(GetParam().statuses.begin(), GetParam().statuses.end(),
                           response.result_int()) == 1)
        << response.result_int();
    // After refusing the trailers the server must not wait for another request on this connection.
    EXPECT_TRUE(connection.closedByServer());
}

INSTANTIATE_TEST_SUITE_P(
    HttpFraming, Trailers,
    testing::Values(
        TrailerCase{"overTheHeaderBound", "X-Check: " + std::string(9000, 'a') + "\r\n", {431}},
        TrailerCase{"valueOf64KiB", "X-Check: " + std::string(65'534, 'a') + "\r\n", {400, 431}},
        TrailerCase{"nameOf64KiB", std::string(65'534, 'n') + ": 1\r\n", {400, 431}},
        TrailerCase{"manyFields",
                    [] {
                        // No field is longer than 11 bytes, as in "X-2999: 1" with its CRLF, but
                        // together they make 31,890 bytes. This row therefore checks the sum,
                        // where the others check one long field.
                        std::string fields;
                        for (int i = 0; i < 3000; ++i) {
                            fields += "X-" + std::to_string(i) + ": 1\r\n";
                        }
                        return fields;
                    }(),
                    {431}}),
    test::CaseName());

// The controller's own message shows that the body {} was read and passed on in spite of the
// trailer.
TEST_F(HttpFraming, ASmallTrailerLeavesTheRequestToTheController) {
    const auto response = client().exchange(chunkedSign("X-Check: 1\r\n"));
    EXPECT_EQ(response.body(),
              R"({"success":false,"error":"pdfBase64, pfxPath, pfxPassword are required"})");
}

class Codings : public HttpFraming, public testing::WithParamInterface<const char*> {};

TEST_P(Codings, OtherThanChunkedAloneAreRefusedAndNothingIsSmuggled) {
    auto connection = client();
    const std::string smuggled = "GET /orv/smuggled HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Both requests go out in one send, so the second is already waiting when the first is judged.
    // Were the coding ignored, those bytes could be read as a request of their own.
    connection.send("GET /orv/status HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: " +
                    std::string(GetParam()) + "\r\n\r\n" + smuggled);
    const auto response = connection.receive();
    EXPECT_EQ(response.result_int(), 400u);
    // Exactly one answer may come, and the connection ends with it; keeping it open would leave
    // the trailing bytes to be parsed as the next request.
    EXPECT_FALSE(response.keep_alive());
    EXPECT_TRUE(connection.closedByServer());
}

INSTANTIATE_TEST_SUITE_P(HttpFraming, Codings,
                         testing::Values("gzip", "identity", "chunked, gzip", "gzip, chunked"));

struct HeadCase {
    const char* name;
    std::string request;
    unsigned status;
};

class Heads : public HttpFraming, public testing::WithParamInterface<HeadCase> {};

TEST_P(Heads, AreAnsweredByTheirFraming) {
    auto connection = client();
    const auto response = connection.exchange(GetParam().request);
    EXPECT_EQ(response.result_int(), GetParam().status) << response.body();
}

// HTTP/1.1 demands exactly one Host field, while HTTP/1.0 does without. For absolute targets the
// path alone decides: /orv/x gives 404, and port 7070 in the target gives 200 although the service
// listens on a port chosen at start.
INSTANTIATE_TEST_SUITE_P(
    HttpFraming, Heads,
    testing::Values(
        HeadCase{"noHost", "GET /orv/status HTTP/1.1\r\n\r\n", 400},
        HeadCase{"twoHosts", "GET /orv/status HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        HeadCase{"noHostOnHttp10", "GET /orv/status HTTP/1.0\r\n\r\n", 200},
        HeadCase{"absoluteForm",
                 "GET http://localhost:7070/orv/status HTTP/1.1\r\nHost: localhost\r\n\r\n", 200},
        HeadCase{"absoluteFormWithQuery",
                 "GET http://localhost/orv/status?x=1 HTTP/1.1\r\nHost: localhost\r\n\r\n", 200},
        HeadCase{"absoluteFormElsewhere",
                 "GET http://localhost:7070/orv/x HTTP/1.1\r\nHost: localhost\r\n\r\n", 404}),
    test::CaseName());

TEST_F(HttpFraming, AnHttp10ClientGetsNoInterimAnswerToExpect) {
    auto connection = client();
    // The body follows at once, without waiting for an interim answer. The first response read
    // must be the final 400; a 100 sent before it would be received here instead.
    connection.send(
        "POST /orv/sign HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
        "Expect: 100-continue\r\n\r\n{}");
    EXPECT_EQ(connection.receive().result_int(), 400u);
}

TEST_F(HttpFraming, ATargetOutsideAsciiIsRefusedAndShownPercentEncoded) {
    // A hex escape in a C++ literal takes in as many hex digits as follow. Here the next
    // backslash, the question mark and the space end the three escapes; a letter from a to f in
    // their place would change the byte.
    const auto response = client().exchange("GET /orv/\xff\xfe?q=\xc3 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(response.result_int(), 400u);
    // The bytes FF and FE can't occur in UTF-8, so copying the target unchanged into the answer or
    // the log would fail these checks. The query is left out of the path.
    EXPECT_TRUE(isValidUtf8(response.body()));
    EXPECT_EQ(boost::json::parse(response.body()).at("path").as_string(), "/orv/%FF%FE");
    const auto log = serviceLog();
    EXPECT_TRUE(isValidUtf8(log));
    EXPECT_NE(log.find("/orv/%FF%FE"), std::string::npos) << log;
}

}  // namespace
}  // namespace orv
