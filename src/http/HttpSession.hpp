#pragma once

#include "http/ConnectionTable.hpp"
#include "http/HttpLimits.hpp"
#include "http/RequestByteBudget.hpp"
#include "http/RequestDispatcher.hpp"
#include "http/WorkerPool.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orv {

// What every connection of one server shares; it outlives the connections.
struct SessionContext {
    const RequestDispatcher& dispatcher;
    WorkerPool& workers;
    const HttpLimits& limits;
    ConnectionTable& connections;
    RequestByteBudget& budget;
};

// One connection: reads requests one after the other on its own strand, hands each admitted
// request with its body to the worker pool and writes the answer back.
class HttpSession : public std::enable_shared_from_this<HttpSession>,
                    public ConnectionTable::Member {
  public:
    // The connection must have been admitted to the context's table; it leaves it on its end.
    HttpSession(boost::asio::ip::tcp::socket socket, std::string peer,
                const SessionContext& context);
    ~HttpSession() override;

    void start();

    void evict() override;

  private:
    using Response = RequestDispatcher::Response;

    void readHeader();
    void onHeader(boost::beast::error_code ec, std::size_t headerBytes);
    void onChunkHeader(std::uint64_t size, std::string_view extensions,
                       boost::beast::error_code& ec);
    void readBody();
    void onBody(boost::beast::error_code ec);
    void handOver();
    void write(Response response, unsigned version, bool close);
    void onWritten(bool close, boost::beast::error_code ec);
    void linger();

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    const std::string peer_;
    const SessionContext& context_;
    const Routes::Route* route_ = nullptr;
    // Set while the connection waits for a request header; only an idle connection is evicted.
    bool awaitingHeader_ = false;
    std::size_t headerBytes_ = 0;
    // The body's share of the server's budget, held until its handler has answered.
    RequestByteBudget::Lease lease_;
    std::function<void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&)>
        chunkHeaderCheck_;
    // An answer to HEAD is written without its body, or the client would read the body as the
    // next answer.
    bool headRequest_ = false;
    Response response_;
    boost::beast::http::response<boost::beast::http::empty_body> continue_;
};

}  // namespace orv
