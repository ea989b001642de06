#include "http/HttpSession.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace orv {
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

constexpr std::size_t kBodyReadBytes = 64 * 1024;
constexpr std::size_t kLingerReadBytes = 4 * 1024;

// An HTTP/1.0 client does not know the interim answer; its body simply follows.
bool expectsContinue(const RequestDispatcher::RequestHeader& header) {
    return header.version() >= kHttp11 &&
           beast::iequals(header[http::field::expect], "100-continue");
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, std::string peer,
                         const SessionContext& context)
    : stream_(std::move(socket)),
      buffer_(context.limits.maxBufferedBytes),
      peer_(std::move(peer)),
      context_(context),
      chunkHeaderCheck_(
          [this](std::uint64_t size, beast::string_view extensions, beast::error_code& ec) {
              onChunkHeader(size, {extensions.data(), extensions.size()}, ec);
          }) {}

HttpSession::~HttpSession() {
    context_.connections.leave(*this);
}

void HttpSession::evict() {
    boost::asio::post(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::closeIfIdle, shared_from_this()));
}

void HttpSession::closeIfIdle() {
    if (awaitingHeader_) {
        stream_.close();
    }
}

void HttpSession::start() {
    boost::asio::dispatch(stream_.get_executor(),
                          beast::bind_front_handler(&HttpSession::readHeader, shared_from_this()));
}

void HttpSession::readHeader() {
    parser_.emplace();
    RequestDispatcher::limitHead(*parser_, context_.limits.maxHeaderBytes);
    stream_.expires_after(context_.limits.idleTimeout);
    awaitingHeader_ = true;
    context_.connections.idle(shared_from_this());
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::onHeader, shared_from_this()));
}

void HttpSession::onHeader(beast::error_code ec, std::size_t headerBytes) {
    awaitingHeader_ = false;
    context_.connections.busy(*this);
    headRequest_ = parser_->get().method() == http::verb::head;
    if (ec) {
        if (auto answer = context_.dispatcher.refuseUnreadableHeader(peer_, parser_->get(), ec)) {
            write(std::move(*answer), kHttp11, true);
        }
        return;
    }
    const auto& header = parser_->get();
    const auto length = parser_->content_length();
    auto admission = context_.dispatcher.admit(
        peer_, header, length ? std::optional<std::uint64_t>(*length) : std::nullopt);
    if (admission.answer) {
        // A body that is not read ends the connection after the answer.
        write(std::move(*admission.answer), header.version(),
              admission.close || !parser_->is_done() || !header.keep_alive());
        return;
    }
    route_ = admission.route;
    if (parser_->is_done()) {
        handOver();
        return;
    }
    // A chunked body is charged to the budget chunk by chunk as it grows.
    auto lease = context_.budget.take(length.value_or(0));
    if (!lease) {
        write(context_.dispatcher.refuseOverBudget(header), header.version(), true);
        return;
    }
    lease_ = std::move(*lease);
    headerBytes_ = headerBytes;
    if (parser_->chunked()) {
        parser_->on_chunk_header(chunkHeaderCheck_);
    }
    RequestDispatcher::limitBody(*parser_, context_.limits.maxBodyBytes);
    if (!expectsContinue(header)) {
        readBody();
        return;
    }
    continue_ = {http::status::continue_, header.version()};
    stream_.expires_after(context_.limits.writeTimeout);
    http::async_write(
        stream_, continue_,
        beast::bind_front_handler(&HttpSession::onContinueWritten, shared_from_this()));
}

void HttpSession::onContinueWritten(beast::error_code ec, std::size_t) {
    if (!ec) {
        readBody();
    }
}

// Runs before a chunk's data is read, and for the last chunk before its trailer fields are
// stored.
void HttpSession::onChunkHeader(std::uint64_t size, std::string_view extensions,
                                beast::error_code& ec) {
    ec = RequestDispatcher::chunkFault(size, extensions, headerBytes_,
                                       context_.limits.maxHeaderBytes, lease_);
}

void HttpSession::readBody() {
    // The parser reads as much as the buffer has room for; a few hundred bytes at a time would
    // cost a system call and a timer update for each of them.
    buffer_.reserve(buffer_.size() + kBodyReadBytes);
    stream_.expires_after(context_.limits.bodyTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::onBody, shared_from_this()));
}

void HttpSession::onBody(beast::error_code ec, std::size_t) {
    if (!ec) {
        handOver();
        return;
    }
    lease_ = {};
    if (auto answer = context_.dispatcher.refuseUnreadableBody(parser_->get(), ec)) {
        write(std::move(*answer), parser_->get().version(), true);
    }
}

void HttpSession::handOver() {
    auto message = parser_->release();
    parser_.reset();
    const auto target = message.target();
    HttpRequest request{std::string(message.method_string()),
                        RequestDispatcher::pathOf({target.data(), target.size()}),
                        std::move(message.body())};
    // The pool keeps copyable tasks; the lease is shared to travel with one.
    context_.workers.submit(
        [self = shared_from_this(), route = route_, request = std::move(request),
         version = message.version(), keepAlive = message.keep_alive(),
         lease = std::make_shared<RequestByteBudget::Lease>(std::move(lease_))]() mutable {
            self->handle(*route, std::move(request), version, keepAlive, std::move(lease));
        });
}

// Runs on a worker thread: nothing of the connection is touched here but the way back to its
// strand.
void HttpSession::handle(const Routes::Route& route, HttpRequest request, unsigned version,
                         bool keepAlive, std::shared_ptr<RequestByteBudget::Lease> lease) {
    auto response = context_.dispatcher.dispatch(route, std::move(request));
    lease.reset();
    boost::asio::post(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::onHandled, shared_from_this(),
                                                std::move(response), version, keepAlive));
}

void HttpSession::onHandled(Response response, unsigned version, bool keepAlive) {
    write(std::move(response), version, !keepAlive);
}

void HttpSession::write(Response response, unsigned version, bool close) {
    context_.dispatcher.finish(response, version, !close);
    if (headRequest_) {
        response.body().clear();
    }
    response_ = std::move(response);
    stream_.expires_after(context_.limits.writeTimeout);
    http::async_write(
        stream_, response_,
        beast::bind_front_handler(&HttpSession::onWritten, shared_from_this(), close));
}

void HttpSession::onWritten(bool close, beast::error_code ec, std::size_t) {
    response_ = {};
    if (ec) {
        return;
    }
    // An idle connection keeps no room for a body.
    if (buffer_.size() == 0) {
        buffer_.shrink_to_fit();
    }
    if (!close) {
        readHeader();
        return;
    }
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.expires_after(context_.limits.lingerTimeout);
    linger();
}

// Reads away what the client still sends, so that closing does not reset the connection
// before the client has read the answer.
void HttpSession::linger() {
    buffer_.clear();
    stream_.async_read_some(
        buffer_.prepare(kLingerReadBytes),
        beast::bind_front_handler(&HttpSession::onLingered, shared_from_this()));
}

void HttpSession::onLingered(beast::error_code ec, std::size_t) {
    if (!ec) {
        linger();
    }
}

}  // namespace orv
