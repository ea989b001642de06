#include "http/HttpServer.hpp"

#include "helpers/CaseName.hpp"
#include "helpers/LogCapture.hpp"
#include "http/LoopbackClient.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace orv {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;
using test::LoopbackClient;

// Lets every peer pass except 127.0.0.2, and notes the peer texts it saw.
class RecordingFilter final : public OncePerRequestFilter {
  public:
    // The peer is noted before the decision, so refused peers are recorded as well. The lock ends
    // before the chain is called, so requests do not wait for each other here.
    void doFilterInternal(const FilterRequest& request, FilterResponse& response,
                          FilterChain& filterChain) const override {
        {
            const std::lock_guard lock(mutex_);
            seen_.insert(std::string(request.remoteAddress));
        }
        // Returning without calling the chain leaves the 403 as the answer.
        if (request.remoteAddress == "127.0.0.2") {
            response.sendError(403, "refused");
            return;
        }
        filterChain.doFilter(request, response);
    }
    std::set<std::string> seen() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::set<std::string> seen_;
};

// Holds handlers until the test opens it.
class Gate {
  public:
    // The caller is counted before it blocks, which lets awaitWaiting() see that a handler has
    // arrived. The count is never lowered, and once the gate is open later callers go straight
    // through.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Returns false after 60 seconds, so a handler that never arrives fails the test instead of
    // hanging it.
    bool awaitWaiting(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return waiting_ >= count; });
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class HttpServerTest : public testing::Test {
  protected:
    void startServer(HttpLimits limits = smallLimits()) {
        Routes routes;
        routes
            .add(http::verb::post, "/echo", Routes::Consumes::json,
                 [this](HttpRequest request) {
                     ++handled_;
                     return JsonAnswer{200,
                                       {{"length", request.body.size()}, {"body", request.body}}};
                 })
            .add(http::verb::get, "/wait", Routes::Consumes::nothing, [this](HttpRequest) {
                gate_.pass();
                return JsonAnswer{200, {{"waited", true}}};
            });
        HttpSecurity security;
        security.addFilter(filter_);
        server_ = std::make_unique<HttpServer>(std::move(routes), security.build(), limits);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        server_->start(0);
    }

    static HttpLimits smallLimits() {
        HttpLimits limits;
        limits.maxBodyBytes = 1000;
        return limits;
    }

    LoopbackClient client(const std::string& bindAddress = "127.0.0.1") {
        return LoopbackClient("127.0.0.1", server_->port(), bindAddress);
    }

    void TearDown() override {
        gate_.open();
        server_.reset();
    }

    std::shared_ptr<RecordingFilter> filter_ = std::make_shared<RecordingFilter>();
    Gate gate_;
    std::atomic<int> handled_{0};
    // Declared last and so destroyed first, because the handlers reach gate_ and handled_ through
    // the fixture.
    std::unique_ptr<HttpServer> server_;
};

std::string chunked(std::string_view path, const std::vector<std::string>& chunks) {
    std::string request = "POST " + std::string(path) +
                          " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n";
    for (const auto& chunk : chunks) {
        // Chunk sizes are hexadecimal, so 600 bytes are announced as 258. A chunk of size 0 ends
        // the body, so an empty string in the list would end it early.
        request += fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk);
    }
    return request + "0\r\n\r\n";
}

TEST_F(HttpServerTest, KeepsConnectionsAliveAndReadsPipelinedAndChunkedBodies) {
    startServer();
    auto connection = client();
    // Both requests leave in one send, so the second can reach the server before the first is
    // answered. Its two chunks must come back joined.
    connection.send(test::jsonPost("/echo", "{\"a\":1}") + chunked("/echo?x", {"{\"b\"", ":2}"}));
    const auto first = connection.receive();
    const auto second = connection.receive();
    EXPECT_EQ(first.result_int(), 200u);
    EXPECT_EQ(boost::json::parse(first.body()).at("body").as_string(), "{\"a\":1}");
    EXPECT_EQ(boost::json::parse(second.body()).at("body").as_string(), "{\"b\":2}");
    EXPECT_TRUE(second.keep_alive());
    // The 404 must leave the connection usable, as the next request runs over it.
    EXPECT_EQ(connection.exchange(test::get("/nowhere")).result_int(), 404u);
    EXPECT_EQ(connection.exchange(test::jsonPost("/echo", "")).result_int(), 200u);
}

TEST_F(HttpServerTest, AnswersHeadWithoutABodySoThatTheNextAnswerStaysInStep) {
    startServer();
    auto connection = client();
    for (const auto* path : {"/wait", "/nowhere"}) {
        // The POST follows directly: if the server sent a body for HEAD, those bytes would be read
        // as the start of the POST's answer.
        connection.send("HEAD " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n" +
                        test::jsonPost("/echo", "{}"));
        const auto head = connection.receive(true);
        // The path /wait exists for GET only, hence 405 rather than 404.
        EXPECT_EQ(head.result_int(), path == std::string("/wait") ? 405u : 404u);
        EXPECT_EQ(head["X-Frame-Options"], "DENY");
        EXPECT_EQ(connection.receive().result_int(), 200u) << path;
    }
}

TEST_F(HttpServerTest, AnswersExpectContinueBeforeTheBodyIsSent) {
    startServer();
    auto connection = client();
    connection.send(
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    // The body is held back until the interim 100 arrives, so a server that waited for the body
    // first would get stuck here.
    EXPECT_EQ(connection.receive().result_int(), 100u);
    connection.send("{}");
    EXPECT_EQ(connection.receive().result_int(), 200u);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Refusal {
    const char* name;
    std::string request;
    unsigned status;
};

class Refusals : public HttpServerTest, public testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, AreAnsweredWithoutTheHandlerAndEndTheConnection) {
    const test::LogCapture capture;
    startServer();
    auto connection = client();
    const auto response = connection.exchange(GetParam().request);
    EXPECT_EQ(response.result_int(), GetParam().status);
    EXPECT_EQ(response["X-Frame-Options"], "DENY");
    EXPECT_EQ(boost::json::parse(response.body()).at("status").as_int64(), GetParam().status);
    EXPECT_FALSE(response.keep_alive());
    EXPECT_TRUE(connection.closedByServer());
    // Only /echo raises this count. A request that wrongly got through to /wait would block at the
    // gate instead.
    EXPECT_EQ(handled_.load(), 0);
}

// smallLimits() changes only the body limit, so this relies on the default header limit being
// smaller than this request.
const std::string bigHeader =
    "GET /wait HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8200, 'a') + "\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    HttpServer, Refusals,
    testing::Values(Refusal{"headerTooLarge", bigHeader, 431},
                    Refusal{"requestLineTooLarge",
                            "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 431},
                    Refusal{"malformed", "GET /wait HTTP/1.1\r\nBad Header\r\n\r\n", 400},
                    Refusal{"declaredTooLong",
                            "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            "Content-Length: 1001\r\n\r\n{",
                            413},
                    Refusal{"declaredTooLongWithExpect",
                            "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            "Content-Length: 5000\r\nExpect: 100-continue\r\n\r\n",
                            413},
                    Refusal{"chunkedTooLong",
                            chunked("/echo", {std::string(600, ' '), std::string(600, ' ')}), 413},
                    Refusal{"badChunk",
                            "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
                            400},
                    Refusal{"notJsonWithBody", test::jsonPost("/echo", "{}", "text/plain"), 415},
                    Refusal{"wrongMethodWithBody",
                            "PUT /wait HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405}),
    test::CaseName());

TEST_F(HttpServerTest, RefusedPeersGetTheirAnswerAndNothingOfTheirBodyIsRead) {
    startServer();
    auto refused = client("127.0.0.2");
    // The 900 announced bytes are within the limit and are never sent, so an answer shows that the
    // server does not wait for them.
    refused.send(
        "POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 900\r\n\r\n");
    const auto response = refused.receive();
    EXPECT_EQ(response.result_int(), 403u);
    EXPECT_EQ(response[http::field::cache_control],
              "no-cache, no-store, max-age=0, must-revalidate");
    EXPECT_TRUE(refused.closedByServer());

    auto oversized = client("127.0.0.2");
    // An allowed peer gets 431 for this header; the 403 shows that the filter's refusal takes
    // precedence.
    EXPECT_EQ(oversized.exchange(bigHeader).result_int(), 403u);
    EXPECT_EQ(handled_.load(), 0);
}

TEST_F(HttpServerTest, PeersAreSeenInTheirAdmissionForm) {
    startServer();
    EXPECT_EQ(client().exchange(test::jsonPost("/echo", "{}")).result_int(), 200u);
    LoopbackClient overIpv6("::1", server_->port());
    EXPECT_EQ(overIpv6.exchange(test::jsonPost("/echo", "{}")).result_int(), 200u);
    // An IPv6 peer is expected with all eight groups written out, not as ::1, and an IPv4 peer as
    // plain dotted text. The set is sorted, so the order of the requests does not matter.
    EXPECT_EQ(filter_->seen(), (std::set<std::string>{"0:0:0:0:0:0:0:1", "127.0.0.1"}));
}

TEST_F(HttpServerTest, DropsConnectionsThatStaySilent) {
    auto limits = smallLimits();
    limits.idleTimeout = 100ms;
    startServer(limits);
    // The three connections fall silent at different stages: before the first byte, within the
    // header and after a complete exchange.
    auto silent = client();
    auto halfway = client();
    halfway.send("GET /wait HTTP/1.1\r\nHost:");
    auto afterOne = client();
    EXPECT_EQ(afterOne.exchange(test::jsonPost("/echo", "{}")).result_int(), 200u);
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(halfway.closedByServer());
    EXPECT_TRUE(afterOne.closedByServer());
}

TEST_F(HttpServerTest, BusyWorkersHoldNeitherInputNorOutputOfOtherConnections) {
    auto limits = smallLimits();
    limits.maxBusyWorkers = 1;
    limits.readyWorkers = 1;
    startServer(limits);
    auto busy = client();
    busy.send(test::get("/wait"));
    ASSERT_TRUE(gate_.awaitWaiting(1));

    // Idle and half-sent connections, and answers decided from the header, need no worker.
    auto idle = client();
    auto halfBody = client();
    halfBody.send(
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
        "10\r\n\r\n{");
    EXPECT_EQ(client().exchange(test::get("/nowhere")).result_int(), 404u);
    EXPECT_EQ(client("127.0.0.2").exchange(test::get("/wait")).result_int(), 403u);

    // A request that needs a worker waits for one and is then served.
    auto queued = client();
    queued.send(test::jsonPost("/echo", "{}"));
    gate_.open();
    EXPECT_EQ(busy.receive().result_int(), 200u);
    EXPECT_EQ(queued.receive().result_int(), 200u);
}

TEST_F(HttpServerTest, AtTheConnectionBoundTheLongestIdleConnectionGivesWay) {
    auto limits = smallLimits();
    limits.maxConnections = 2;
    startServer(limits);
    auto first = client();
    EXPECT_EQ(first.exchange(test::get("/nowhere")).result_int(), 404u);
    auto second = client();
    EXPECT_EQ(second.exchange(test::get("/nowhere")).result_int(), 404u);
    // A connection is listed as waiting once the server has seen its answer's write complete,
    // which can come after the client holds the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto third = client();
    EXPECT_EQ(third.exchange(test::jsonPost("/echo", "{}")).result_int(), 200u);
    EXPECT_TRUE(first.closedByServer());
    EXPECT_EQ(second.exchange(test::jsonPost("/echo", "{}")).result_int(), 200u);
}

TEST_F(HttpServerTest, AtTheConnectionBoundBusyConnectionsAreKeptAndTheNewOneIsClosed) {
    auto limits = smallLimits();
    limits.maxConnections = 2;
    startServer(limits);
    auto busy = client();
    busy.send(test::get("/wait"));
    auto halfBody = client();
    halfBody.send(
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    ASSERT_EQ(halfBody.receive().result_int(), 100u);
    ASSERT_TRUE(gate_.awaitWaiting(1));

    auto refused = client();
    EXPECT_TRUE(refused.closedByServer());
    halfBody.send("{}");
    EXPECT_EQ(halfBody.receive().result_int(), 200u);
    gate_.open();
    EXPECT_EQ(busy.receive().result_int(), 200u);
}

// Sends a header whose body is still to come and waits until the server has taken it in.
LoopbackClient::Response beginBody(LoopbackClient& connection, std::size_t length) {
    connection.send(
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Expect: 100-continue\r\nContent-Length: " +
        std::to_string(length) + "\r\n\r\n");
    return connection.receive();
}

TEST_F(HttpServerTest, BodiesInFlightShareOneBudgetWithAPartKeptForSmallOnes) {
    const test::LogCapture capture;
    auto limits = smallLimits();
    limits.bodyBudgetBytes = 3000;
    limits.budgetKeptForSmallBodies = 1000;
    limits.smallBodyBytes = 100;
    startServer(limits);
    auto one = client();
    auto two = client();
    ASSERT_EQ(beginBody(one, 1000).result_int(), 100u);
    ASSERT_EQ(beginBody(two, 1000).result_int(), 100u);

    auto large = client();
    const auto refused = beginBody(large, 1000);
    EXPECT_EQ(refused.result_int(), 503u);
    EXPECT_EQ(boost::json::parse(refused.body()).at("path").as_string(), "/echo");
    EXPECT_TRUE(large.closedByServer());
    EXPECT_TRUE(capture.contains(spdlog::level::warn,
                                 "Answered 503 to POST /echo: the request bytes held at once "
                                 "would exceed their budget"));
    auto growing = client();
    EXPECT_EQ(growing.exchange(chunked("/echo", {std::string(600, ' ')})).result_int(), 503u);
    EXPECT_EQ(client().exchange(test::jsonPost("/echo", std::string(50, ' '))).result_int(), 200u);

    // A body handled gives its share back.
    one.send(std::string(1000, ' '));
    EXPECT_EQ(one.receive().result_int(), 200u);
    auto after = client();
    EXPECT_EQ(beginBody(after, 1000).result_int(), 100u);
    after.send(std::string(1000, ' '));
    EXPECT_EQ(after.receive().result_int(), 200u);
}

// While it lives, no descriptor can be opened in this process: the limit is lowered to the
// lowest free one. The limit is restored however the test ends.
class DescriptorsExhausted {
  public:
    DescriptorsExhausted() {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            throw std::runtime_error("cannot read the descriptor limit");
        }
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0) {
            throw std::runtime_error("cannot open a descriptor");
        }
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
            throw std::runtime_error("cannot lower the descriptor limit");
        }
    }
    ~DescriptorsExhausted() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

  private:
    rlimit saved_{};
};

TEST_F(HttpServerTest, AcceptingCarriesOnOnceDescriptorsAreAvailableAgain) {
#ifdef __SANITIZE_ADDRESS__
    // That build's runtime opens a pipe of its own to check an object's dynamic type, and
    // reports a fault where it finds no descriptor for it.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
    const test::LogCapture capture;
    startServer();
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket waiting(io);
    waiting.open(boost::asio::ip::tcp::v4());
    {
        const DescriptorsExhausted exhausted;
        // Completes in the kernel; the server's accept then finds no descriptor to take it.
        waiting.connect({boost::asio::ip::make_address("127.0.0.1"), server_->port()});
        const auto deadline = std::chrono::steady_clock::now() + LoopbackClient::patience;
        while (!capture.contains(spdlog::level::warn,
                                 "Accepting a connection failed: Too many open files")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no accept failed";
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_EQ(client().exchange(test::jsonPost("/echo", "{}")).result_int(), 200u);
}

TEST_F(HttpServerTest, APortInUseIsNamedInTheFailure) {
    startServer();
    // No routes are needed, as the server is expected to fail at binding, before it could serve a
    // request.
    HttpServer second(Routes{}, HttpSecurity().build());
    try {
        second.start(server_->port());
        FAIL() << "the port was bound twice";
    } catch (const IoFailure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Port " + std::to_string(server_->port()) + " is already in use");
    }
}

}  // namespace
}  // namespace orv
