#include "http/HttpSession.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace orv {
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// Errors of the request's form, as opposed to the connection ending or timing out.
bool isMalformed(beast::error_code ec) {
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

constexpr std::size_t kBodyReadBytes = 64 * 1024;
constexpr std::size_t kLingerReadBytes = 4 * 1024;

bool expectsContinue(const RequestDispatcher::RequestHeader& header) {
    return beast::iequals(header[http::field::expect], "100-continue");
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, std::string peer,
                         const SessionContext& context)
    : stream_(std::move(socket)), peer_(std::move(peer)), context_(context) {}

HttpSession::~HttpSession() {
    --context_.connections;
}

void HttpSession::start() {
    boost::asio::dispatch(stream_.get_executor(),
                          [self = shared_from_this()] { self->readHeader(); });
}

void HttpSession::readHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(context_.limits.maxHeaderBytes));
    // The body's bound is checked from the header first, so that its answer can come after
    // admission and routing; it is set for reading.
    parser_->body_limit(boost::none);
    stream_.expires_after(context_.limits.idleTimeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
}

void HttpSession::onHeader(beast::error_code ec) {
    headRequest_ = parser_->get().method() == http::verb::head;
    if (ec) {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            write(context_.dispatcher.refuseUnreadableHeader(peer_, parser_->get(), 431), 11, true);
        } else if (isMalformed(ec)) {
            write(context_.dispatcher.refuseUnreadableHeader(peer_, parser_->get(), 400), 11, true);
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
              !parser_->is_done() || !header.keep_alive());
        return;
    }
    route_ = admission.route;
    if (parser_->is_done()) {
        handOver();
        return;
    }
    parser_->body_limit(context_.limits.maxBodyBytes);
    if (!expectsContinue(header)) {
        readBody();
        return;
    }
    continue_ = {http::status::continue_, header.version()};
    stream_.expires_after(context_.limits.writeTimeout);
    http::async_write(stream_, continue_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (!ec) {
                              self->readBody();
                          }
                      });
}

void HttpSession::readBody() {
    // The parser reads as much as the buffer has room for; a few hundred bytes at a time would
    // cost a system call and a timer update for each of them.
    buffer_.reserve(buffer_.size() + kBodyReadBytes);
    stream_.expires_after(context_.limits.bodyTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
}

void HttpSession::onBody(beast::error_code ec) {
    if (!ec) {
        handOver();
        return;
    }
    const auto path = std::string(RequestDispatcher::pathOf(
        {parser_->get().target().data(), parser_->get().target().size()}));
    if (ec == http::error::body_limit) {
        write(context_.dispatcher.refuseUnreadableBody(path, 413), parser_->get().version(), true);
    } else if (isMalformed(ec)) {
        write(context_.dispatcher.refuseUnreadableBody(path, 400), parser_->get().version(), true);
    }
}

void HttpSession::handOver() {
    auto message = parser_->release();
    parser_.reset();
    const auto target = message.target();
    HttpRequest request{std::string(message.method_string()),
                        std::string(RequestDispatcher::pathOf({target.data(), target.size()})),
                        std::move(message.body())};
    context_.workers.submit([self = shared_from_this(), route = route_,
                             request = std::move(request), version = message.version(),
                             keepAlive = message.keep_alive()]() mutable {
        auto response = self->context_.dispatcher.dispatch(*route, std::move(request));
        boost::asio::post(self->stream_.get_executor(),
                          [self, response = std::move(response), version, keepAlive]() mutable {
                              self->write(std::move(response), version, !keepAlive);
                          });
    });
}

void HttpSession::write(Response response, unsigned version, bool close) {
    context_.dispatcher.finish(response, version, !close);
    if (headRequest_) {
        response.body().clear();
    }
    response_ = std::move(response);
    stream_.expires_after(context_.limits.writeTimeout);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), close](beast::error_code ec, std::size_t) {
                          self->onWritten(close, ec);
                      });
}

void HttpSession::onWritten(bool close, beast::error_code ec) {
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
    stream_.async_read_some(buffer_.prepare(kLingerReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (!ec) {
                                    self->linger();
                                }
                            });
}

}  // namespace orv
