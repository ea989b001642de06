// The bytes of one connection, read request after request as the server's session reads them:
// the same parser settings, limits, body byte budget and dispatcher decisions, with the socket
// replaced by the input arriving in pieces of varying size.

#include "FuzzSupport.hpp"

#include "config/SecurityConfig.hpp"
#include "http/HttpLimits.hpp"
#include "http/RequestByteBudget.hpp"
#include "http/RequestDispatcher.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <string_view>

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using orv::RequestDispatcher;

// A client that sends the input and then closes; pieces of 1 to 4096 bytes in an order fixed
// by the input's length, so that a finding replays.
class ArrivingBytes {
  public:
    using executor_type = boost::asio::any_io_executor;

    explicit ArrivingBytes(std::string_view bytes) : rest_(bytes), state_(bytes.size()) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        if (rest_.empty()) {
            ec = boost::asio::error::eof;
            return 0;
        }
        ec = {};
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::size_t piece = std::min<std::size_t>(rest_.size(), 1 + (state_ >> 33) % 4096);
        const auto copied =
            boost::asio::buffer_copy(buffers, boost::asio::buffer(rest_.data(), piece));
        rest_.remove_prefix(copied);
        return copied;
    }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        const auto copied = read_some(buffers, ec);
        if (ec) {
            throw beast::system_error(ec);
        }
        return copied;
    }

  private:
    std::string_view rest_;
    std::uint64_t state_;
};

orv::Routes serviceRoutes() {
    orv::Routes routes;
    routes
        .add(http::verb::post, "/orv/sign", orv::Routes::Consumes::json,
             [](orv::HttpRequest request) {
                 return orv::JsonAnswer{200, {{"bytes", request.body.size()}}};
             })
        .add(http::verb::get, "/orv/status", orv::Routes::Consumes::nothing, [](orv::HttpRequest) {
            return orv::JsonAnswer{200, {{"hostname", "fuzz-host"}}};
        });
    return routes;
}

const orv::HttpLimits limits;

const RequestDispatcher& dispatcher() {
    static const RequestDispatcher instance = [] {
        orv::HttpSecurity security;
        return RequestDispatcher(serviceRoutes(),
                                 orv::SecurityConfig().securityFilterChain(security),
                                 limits.maxBodyBytes);
    }();
    return instance;
}

orv::RequestByteBudget& budget() {
    static orv::RequestByteBudget instance(limits.bodyBudgetBytes, limits.budgetKeptForSmallBodies,
                                           limits.smallBodyBytes);
    return instance;
}

constexpr std::string_view peer = "127.0.0.1";

void answer(RequestDispatcher::Response response, unsigned version, bool keepAlive) {
    dispatcher().finish(response, version, keepAlive);
}

void answerIfAny(std::optional<RequestDispatcher::Response> response, unsigned version) {
    if (response) {
        answer(std::move(*response), version, false);
    }
}

// One request, step by step as the session takes it; whether the connection stays open for
// the next.
bool serveOne(ArrivingBytes& stream, beast::flat_buffer& buffer) {
    http::request_parser<http::string_body> parser;
    RequestDispatcher::limitHead(parser, limits.maxHeaderBytes);
    beast::error_code ec;
    const auto headerBytes = http::read_header(stream, buffer, parser, ec);
    if (ec) {
        answerIfAny(dispatcher().refuseUnreadableHeader(peer, parser.get(), ec), orv::kHttp11);
        return false;
    }
    const auto& header = parser.get();
    const auto length = parser.content_length();
    auto admission = dispatcher().admit(
        peer, header, length ? std::optional<std::uint64_t>(*length) : std::nullopt);
    if (admission.answer) {
        const bool keepAlive = !admission.close && parser.is_done() && header.keep_alive();
        answer(std::move(*admission.answer), header.version(), keepAlive);
        return keepAlive;
    }
    std::optional<orv::RequestByteBudget::Lease> lease;
    // The parser keeps a reference to it while it reads the body.
    auto chunkHeaderCheck = [&](std::uint64_t size, beast::string_view extensions,
                                beast::error_code& chunkEc) {
        chunkEc = RequestDispatcher::chunkFault(size, {extensions.data(), extensions.size()},
                                                headerBytes, limits.maxHeaderBytes, *lease);
    };
    if (!parser.is_done()) {
        lease = budget().take(length.value_or(0));
        if (!lease) {
            answer(dispatcher().refuseOverBudget(header), header.version(), false);
            return false;
        }
        if (parser.chunked()) {
            parser.on_chunk_header(chunkHeaderCheck);
        }
        RequestDispatcher::limitBody(parser, limits.maxBodyBytes);
        buffer.reserve(buffer.size() + 64 * 1024);  // as the session's body reading room
        http::read(stream, buffer, parser, ec);
        if (ec) {
            answerIfAny(dispatcher().refuseUnreadableBody(parser.get(), ec), header.version());
            return false;
        }
    }
    auto message = parser.release();
    const auto target = message.target();
    orv::HttpRequest request{std::string(message.method_string()),
                             RequestDispatcher::pathOf({target.data(), target.size()}),
                             std::move(message.body())};
    answer(dispatcher().dispatch(*admission.route, std::move(request)), message.version(),
           message.keep_alive());
    return message.keep_alive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dispatcher();
    budget();
    orv::fuzz::quietLogs();
    ArrivingBytes stream({reinterpret_cast<const char*>(data), size});
    beast::flat_buffer buffer(limits.maxBufferedBytes);
    while (serveOne(stream, buffer)) {
    }
    return 0;
}
