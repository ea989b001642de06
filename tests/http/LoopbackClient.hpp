#pragma once

// A small HTTP client for tests: raw bytes out, parsed answers in, loopback addresses only,
// every wait bounded by a generous time-out so that a fault fails the test instead of hanging it.

// GCC 12 sees Beast's optional content length as maybe uninitialized where the response
// parser gets inlined into a test; a false alarm that -Werror would turn into a failed build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#pragma GCC diagnostic pop

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv::test {

class LoopbackClient {
  public:
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    static constexpr std::chrono::seconds patience{60};

    // serverAddress and bindAddress must be loopback addresses.
    LoopbackClient(const std::string& serverAddress, std::uint16_t port,
                   const std::optional<std::string>& bindAddress = std::nullopt)
        : stream_(io_) {
        const auto server = boost::asio::ip::make_address(serverAddress);
        if (!server.is_loopback() ||
            (bindAddress && !boost::asio::ip::make_address(*bindAddress).is_loopback())) {
            throw std::invalid_argument("tests talk to loopback addresses only");
        }
        auto& socket = stream_.socket();
        socket.open(server.is_v4() ? boost::asio::ip::tcp::v4() : boost::asio::ip::tcp::v6());
        if (bindAddress) {
            socket.bind({boost::asio::ip::make_address(*bindAddress), 0});
        }
        socket.connect({server, port});
    }

    void send(std::string_view bytes) {
        boost::asio::write(stream_.socket(), boost::asio::buffer(bytes));
    }

    // Reads one answer (to a HEAD request: its header alone); throws on time-out or when the
    // connection ends first.
    Response receive(bool answersHead = false) {
        boost::beast::http::response_parser<boost::beast::http::string_body> parser;
        parser.body_limit(boost::none);
        parser.skip(answersHead);
        boost::beast::error_code result = boost::asio::error::would_block;
        stream_.expires_after(patience);
        boost::beast::http::async_read(
            stream_, buffer_, parser,
            [&](boost::beast::error_code ec, std::size_t) { result = ec; });
        io_.restart();
        io_.run();
        if (result) {
            throw std::runtime_error("no answer: " + result.message());
        }
        return parser.release();
    }

    Response exchange(std::string_view request) {
        send(request);
        return receive();
    }

    // True when the server ends the connection within the time-out, without further bytes.
    bool closedByServer(std::chrono::milliseconds timeout = patience) {
        char byte = 0;
        boost::beast::error_code result = boost::asio::error::would_block;
        stream_.expires_after(timeout);
        stream_.async_read_some(boost::asio::buffer(&byte, 1),
                                [&](boost::beast::error_code ec, std::size_t) { result = ec; });
        io_.restart();
        io_.run();
        return buffer_.size() == 0 && result == boost::asio::error::eof;
    }

    std::uint16_t localPort() const { return stream_.socket().local_endpoint().port(); }

  private:
    boost::asio::io_context io_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
};

// A request with a JSON body and Content-Length.
inline std::string jsonPost(std::string_view path, std::string_view body,
                            std::string_view contentType = "application/json") {
    std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\n";
    request += "Content-Type: " + std::string(contentType) + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    return request;
}

inline std::string get(std::string_view path) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

}  // namespace orv::test
