#include "http/RequestDispatcher.hpp"

#include "helpers/CaseName.hpp"
#include "helpers/LogCapture.hpp"
#include "http/ProtectiveHeadersExpectation.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/json/parse.hpp>
#include <tuple>
#include <vector>

namespace orv {
namespace {

namespace http = boost::beast::http;

// Refuses every peer except the one it is told to let pass.
class OnlyPeer final : public OncePerRequestFilter {
  public:
    explicit OnlyPeer(std::string peer) : peer_(std::move(peer)) {}
    // Passing a request on means calling doFilter; a refusal leaves that call out and sets the 403
    // instead. The address is compared as plain text.
    void doFilterInternal(const FilterRequest& request, FilterResponse& response,
                          FilterChain& filterChain) const override {
        if (request.remoteAddress == peer_) {
            filterChain.doFilter(request, response);
        } else {
            response.sendError(403, "not you");
        }
    }

  private:
    std::string peer_;
};

// This many seconds after the epoch is 14 November 2023, 22:13:20 UTC, the Date that the last test
// expects.
const auto fixedTime = std::chrono::system_clock::from_time_t(1'700'000'000);

// The default handler is an empty one, enough for tests that stop at admit. A test that dispatches
// to /orv/sign passes its own.
RequestDispatcher makeDispatcher(RouteHandler signHandler = {}) {
    Routes routes;
    routes.add(http::verb::post, "/orv/sign", Routes::Consumes::json, std::move(signHandler))
        .add(http::verb::get, "/orv/status", Routes::Consumes::nothing, [](HttpRequest) {
            return JsonAnswer{200, {{"hostname", "box"}}};
        });
    HttpSecurity security;
    security.addFilter(std::make_shared<OnlyPeer>("127.0.0.1"));
    // 1000 is the largest Content-Length that is admitted.
    return RequestDispatcher(std::move(routes), security.build(), 1000, [] { return fixedTime; });
}

RequestDispatcher::RequestHeader header(http::verb method, std::string target,
                                        std::string contentType = "") {
    RequestDispatcher::RequestHeader header;
    header.method(method);
    header.target(target);
    header.set(http::field::host, "localhost");
    if (!contentType.empty()) {
        header.set(http::field::content_type, contentType);
    }
    return header;
}

struct HeadCase {
    const char* name;
    const char* peer;
    http::verb method;
    const char* target;
    const char* contentType;
    // Empty when the request declares no length, as with a chunked body.
    std::optional<std::uint64_t> contentLength;
    unsigned status;  // 0: admitted
};

class HeadDecisions : public testing::TestWithParam<HeadCase> {};

// Many rows break several rules at once and expect the status of the first one, so a changed order
// of checks shows up. For example, unknownPath also has a wrong type and 5000 bytes, yet expects
// 404 and not 415 or 413.
TEST_P(HeadDecisions, AnswerInTheOrderFilterRouteMethodTypeLength) {
    const auto& c = GetParam();
    const test::LogCapture capture;
    const auto dispatcher = makeDispatcher();
    auto admission =
        dispatcher.admit(c.peer, header(c.method, c.target, c.contentType), c.contentLength);
    // An admitted request has a route and no answer; the checks further down concern refusals.
    if (c.status == 0) {
        ASSERT_FALSE(admission.answer);
        ASSERT_NE(admission.route, nullptr);
        return;
    }
    ASSERT_TRUE(admission.answer);
    const auto& answer = *admission.answer;
    EXPECT_EQ(answer.result_int(), c.status);
    EXPECT_EQ(answer[http::field::content_type], "application/json");
    test::expectProtectiveHeaders(answer);
    const auto document = boost::json::parse(answer.body()).as_object();
    ASSERT_EQ(document.size(), 4u);
    // The position is checked for the timestamp alone; the other three members are looked up by
    // key.
    EXPECT_EQ(document.begin()->key(), "timestamp");
    EXPECT_EQ(document.at("status").as_int64(), c.status);
    // The error text is the standard reason phrase of the status, such as "Not Found" for 404.
    EXPECT_EQ(document.at("error").as_string(),
              http::obsolete_reason(http::int_to_status(c.status)));
    EXPECT_EQ(document.at("path").as_string(), RequestDispatcher::pathOf(c.target));
    if (c.status == 405) {
        // Each path has one method, so a GET refused with 405 went to /orv/sign, which takes POST,
        // and the refused POST went to /orv/status, which takes GET.
        EXPECT_EQ(answer[http::field::allow], c.method == http::verb::get ? "POST" : "GET");
    }
    // The 403 comes from the filter, and whether it is logged is left open here. The other
    // refusals log exactly one warning.
    if (c.status != 403) {
        EXPECT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines().at(0).level, spdlog::level::warn);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RequestDispatcher, HeadDecisions,
    testing::Values(
        HeadCase{"sign", "127.0.0.1", http::verb::post, "/orv/sign", "application/json", 10, 0},
        HeadCase{"signChunked", "127.0.0.1", http::verb::post, "/orv/sign?x=1", "a/b+json",
                 std::nullopt, 0},
        HeadCase{"status", "127.0.0.1", http::verb::get, "/orv/status", "", std::nullopt, 0},
        HeadCase{"refusedBeforeRouting", "10.0.0.1", http::verb::get, "/nowhere", "", {}, 403},
        HeadCase{"refusedBeforeTheMethod", "127.0.0.2", http::verb::get, "/orv/sign", "", {}, 403},
        HeadCase{"unknownPath", "127.0.0.1", http::verb::post, "/orv/signs?q", "text/plain", 5000,
                 404},
        HeadCase{"wrongMethod", "127.0.0.1", http::verb::get, "/orv/sign", "", {}, 405},
        HeadCase{"wrongMethodOnStatus", "127.0.0.1", http::verb::post, "/orv/status#f",
                 "application/json", 5000, 405},
        HeadCase{"noContentType", "127.0.0.1", http::verb::post, "/orv/sign", "", 10, 415},
        HeadCase{"notJson", "127.0.0.1", http::verb::post, "/orv/sign", "text/json", 5000, 415},
        HeadCase{"tooLong", "127.0.0.1", http::verb::post, "/orv/sign", "application/json", 1001,
                 413},
        HeadCase{"atTheBound", "127.0.0.1", http::verb::post, "/orv/sign", "application/json", 1000,
                 0}),
    test::CaseName());

struct FramingCase {
    const char* name;
    std::function<void(RequestDispatcher::RequestHeader&)> change;
    bool refused;
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, HeadsThatCannotBeTakenAsTheyStandGet400AndEndTheConnection) {
    const test::LogCapture capture;
    const auto dispatcher = makeDispatcher();
    auto head = header(http::verb::post, "/orv/sign", "application/json");
    GetParam().change(head);
    const auto admission = dispatcher.admit("127.0.0.1", head, std::nullopt);
    if (!GetParam().refused) {
        EXPECT_FALSE(admission.answer);
        EXPECT_FALSE(admission.close);
        return;
    }
    ASSERT_TRUE(admission.answer);
    EXPECT_EQ(admission.answer->result_int(), 400u);
    EXPECT_TRUE(admission.close);
    // The filter still speaks first.
    EXPECT_EQ(dispatcher.admit("10.0.0.1", head, std::nullopt).answer->result_int(), 403u);
}

void coding(RequestDispatcher::RequestHeader& head, const char* value) {
    head.insert(http::field::transfer_encoding, value);
}

INSTANTIATE_TEST_SUITE_P(
    RequestDispatcher, Framing,
    testing::Values(
        FramingCase{"chunked", [](auto& h) { coding(h, "chunked"); }, false},
        FramingCase{"chunkedInCapitals", [](auto& h) { coding(h, " Chunked "); }, false},
        FramingCase{"gzip", [](auto& h) { coding(h, "gzip"); }, true},
        FramingCase{"identity", [](auto& h) { coding(h, "identity"); }, true},
        FramingCase{"chunkedThenGzip", [](auto& h) { coding(h, "chunked, gzip"); }, true},
        FramingCase{"gzipThenChunked", [](auto& h) { coding(h, "gzip, chunked"); }, true},
        FramingCase{"gzipThenChunkedInTwoFields",
                    [](auto& h) {
                        coding(h, "gzip");
                        coding(h, "chunked");
                    },
                    true},
        FramingCase{"chunkedTwice", [](auto& h) { coding(h, "chunked,chunked"); }, true},
        FramingCase{"emptyCoding", [](auto& h) { coding(h, ""); }, true},
        FramingCase{"noHost", [](auto& h) { h.erase(http::field::host); }, true},
        FramingCase{"twoHosts", [](auto& h) { h.insert(http::field::host, "other"); }, true},
        FramingCase{"emptyHost", [](auto& h) { h.set(http::field::host, ""); }, false},
        FramingCase{"noHostOnHttp10",
                    [](auto& h) {
                        h.version(10);
                        h.erase(http::field::host);
                    },
                    false},
        FramingCase{"targetNotAscii", [](auto& h) { h.target("/orv/sign\xff\xfe"); }, true},
        FramingCase{"absoluteForm", [](auto& h) { h.target("http://localhost:7070/orv/sign?x"); },
                    false}),
    test::CaseName());

TEST(RequestDispatcher, PathsComeFromEitherTargetFormAndStayAscii) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/orv/sign?x=1#f", "/orv/sign"},
        {"/orv/status#f?x", "/orv/status"},
        {"http://localhost:7070/orv/status?x", "/orv/status"},
        {"HTTPS://[::1]:7070/orv/sign", "/orv/sign"},
        {"http://localhost:7070", "/"},
        {"http://localhost?q", "/"},
        {"*", "*"},
        {"/orv/\xff\xfe?\xff", "/orv/%FF%FE"},
        {"/caf\xc3\xa9", "/caf%C3%A9"},
    };
    for (const auto& [target, path] : cases) {
        EXPECT_EQ(RequestDispatcher::pathOf(target), path) << target;
    }
}

TEST(RequestDispatcher, TrailersCountAgainstTheHeaderBound) {
    // As the parser holds them: the last chunk's line, its extensions seen by the callback,
    // then the section up to its empty line (191 bytes here), then whatever follows.
    const std::string block =
        "0;x=1\r\nX-Trailer: " + std::string(176, 'a') + "\r\n\r\nGET / HTTP/1.1\r\n\r\n";
    const std::string_view extensions = std::string_view(block).substr(1, 4);
    EXPECT_TRUE(RequestDispatcher::trailersFit(extensions, 8001, 8192));
    EXPECT_FALSE(RequestDispatcher::trailersFit(extensions, 8002, 8192));
    const std::string none = "0\r\n\r\n";
    EXPECT_TRUE(RequestDispatcher::trailersFit(std::string_view(none).substr(1, 0), 8190, 8192));
    EXPECT_FALSE(RequestDispatcher::trailersFit(std::string_view(none).substr(1, 0), 8191, 8192));
}

TEST(RequestDispatcher, UnreadableHeadersAreRefusedByTheFilterFirst) {
    const auto dispatcher = makeDispatcher();
    const auto partial = header(http::verb::get, "/orv/status");
    const auto status = [&](std::string_view peer, const RequestDispatcher::RequestHeader& head,
                            http::error error) {
        const auto answer = dispatcher.refuseUnreadableHeader(peer, head, error);
        return answer ? answer->result_int() : 0u;
    };
    EXPECT_EQ(status("10.0.0.9", partial, http::error::header_limit), 403u);
    EXPECT_EQ(status("127.0.0.1", partial, http::error::header_limit), 431u);
    EXPECT_EQ(status("127.0.0.1", partial, http::error::buffer_overflow), 431u);
    EXPECT_EQ(status("127.0.0.1", {}, http::error::bad_method), 400u);
    // The connection ended: there is nobody to answer.
    EXPECT_EQ(status("127.0.0.1", {}, http::error::end_of_stream), 0u);
    EXPECT_EQ(status("127.0.0.1", partial, http::error::partial_message), 0u);
}

TEST(RequestDispatcher, UnreadableBodiesAreAnsweredByWhatEndedThem) {
    const auto dispatcher = makeDispatcher();
    const auto head = header(http::verb::post, "/orv/sign", "application/json");
    const auto status = [&](boost::beast::error_code ec) {
        const auto answer = dispatcher.refuseUnreadableBody(head, ec);
        return answer ? answer->result_int() : 0u;
    };
    RequestByteBudget budget(100, 0, 0);
    auto lease = budget.take(90);
    const std::string lastChunk = "0\r\n\r\n";
    const auto noExtensions = std::string_view(lastChunk).substr(1, 0);
    EXPECT_FALSE(RequestDispatcher::chunkFault(10, "", 10, 8192, *lease));
    EXPECT_EQ(status(RequestDispatcher::chunkFault(1, "", 10, 8192, *lease)), 503u);
    EXPECT_EQ(status(RequestDispatcher::chunkFault(0, noExtensions, 8191, 8192, *lease)), 431u);
    EXPECT_EQ(status(http::error::body_limit), 413u);
    EXPECT_EQ(status(http::error::bad_chunk), 400u);
    EXPECT_EQ(status(http::error::partial_message), 0u);
    EXPECT_EQ(status(boost::asio::error::operation_aborted), 0u);
}

struct HandlerOutcome {
    const char* name;
    RouteHandler handler;
    unsigned status;
    // The level off stands for no log line at all.
    spdlog::level::level_enum logged;
};

class HandlerOutcomes : public testing::TestWithParam<HandlerOutcome> {};

TEST_P(HandlerOutcomes, BecomeAnswersAndFailuresBecomeErrorDocuments) {
    const test::LogCapture capture;
    const auto dispatcher = makeDispatcher(GetParam().handler);
    // The declared length of 2 matters to admit alone; dispatch gets its longer body directly, and
    // the two need not agree here.
    const auto lookup =
        dispatcher.admit("127.0.0.1", header(http::verb::post, "/orv/sign", "application/json"), 2);
    ASSERT_NE(lookup.route, nullptr);
    const auto response =
        dispatcher.dispatch(*lookup.route, {"POST", "/orv/sign", R"({"secret":"body"})"});
    EXPECT_EQ(response.result_int(), GetParam().status);
    test::expectProtectiveHeaders(response);
    // The request body contains this word, so finding it would mean that an answer repeats request
    // data.
    EXPECT_EQ(response.body().find("secret"), std::string::npos);
    const auto lines = capture.lines();
    if (GetParam().logged == spdlog::level::off) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, GetParam().logged);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RequestDispatcher, HandlerOutcomes,
    testing::Values(
        HandlerOutcome{"answer",
                       [](HttpRequest) {
                           return JsonAnswer{400, {{"success", false}, {"error", "no"}}};
                       },
                       400, spdlog::level::off},
        HandlerOutcome{
            "statusFailure",
            [](HttpRequest) -> JsonAnswer { throw HttpStatusFailure(400, "unreadable"); }, 400,
            spdlog::level::warn},
        HandlerOutcome{"failure",
                       [](HttpRequest) -> JsonAnswer { throw std::runtime_error("boom"); }, 500,
                       spdlog::level::err},
        HandlerOutcome{"anythingThrown", [](HttpRequest) -> JsonAnswer { throw 7; }, 500,
                       spdlog::level::err}),
    test::CaseName());

TEST(RequestDispatcher, AnswersKeepTheKeyOrderOfTheHandler) {
    const auto dispatcher = makeDispatcher([](HttpRequest) {
        return JsonAnswer{200, {{"signedPdfBase64", "QQ=="}, {"success", true}, {"certCN", "A"}}};
    });
    const auto lookup =
        dispatcher.admit("127.0.0.1", header(http::verb::post, "/orv/sign", "application/json"), 2);
    auto response = dispatcher.dispatch(*lookup.route, {"POST", "/orv/sign", "{}"});
    // Compared as raw text because the order is the point; sorted keys would put certCN first.
    EXPECT_EQ(response.body(), R"({"signedPdfBase64":"QQ==","success":true,"certCN":"A"})");

    // Changes the answer in place: 11 is HTTP/1.1 in Beast's numbering, and with false the answer
    // says that the connection closes.
    dispatcher.finish(response, 11, false);
    EXPECT_EQ(response[http::field::date], "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(response[http::field::content_length], std::to_string(response.body().size()));
    EXPECT_EQ(response[http::field::connection], "close");
}

// Octets for Base64 text come first, under the handler's key; the object's members follow.
TEST(RequestDispatcher, OctetsAnswerAsBase64AheadOfTheObject) {
    const std::tuple<std::vector<std::uint8_t>, boost::json::object, std::string> cases[] = {
        {{'f', 'o', 'o', 'b'},
         {{"success", true}, {"certCN", "A \"B\""}},
         R"({"signedPdfBase64":"Zm9vYg==","success":true,"certCN":"A \"B\""})"},
        {{}, {}, R"({"signedPdfBase64":""})"}};
    for (const auto& [octets, rest, expected] : cases) {
        const auto dispatcher = makeDispatcher([&](HttpRequest) {
            JsonAnswer answer(200, rest);
            answer.base64Key = "signedPdfBase64";
            answer.base64Value = octets;
            return answer;
        });
        const auto lookup = dispatcher.admit(
            "127.0.0.1", header(http::verb::post, "/orv/sign", "application/json"), 2);
        const auto response = dispatcher.dispatch(*lookup.route, {"POST", "/orv/sign", "{}"});
        EXPECT_EQ(response.body(), expected);
        EXPECT_EQ(response[http::field::content_type], "application/json");
    }
}

}  // namespace
}  // namespace orv
