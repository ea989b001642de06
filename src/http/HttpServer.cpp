/*
 * Listens on one port and turns each accepted socket into an HttpSession. start binds, queues the
 * first accept and then launches the I/O threads; from there onAccepted starts a session and
 * queues the next accept. The sessions share the dispatcher, worker pool, connection table and
 * byte budget through one SessionContext. Each session and the acceptor have a strand of their
 * own, so their handlers do not overlap although several threads run the same io_context.
 */
#include "http/HttpServer.hpp"

#include "http/HttpSession.hpp"
#include "http/PeerAddress.hpp"
#include "http/RequestDispatcher.hpp"
#include "http/WorkerPool.hpp"
#include "support/Failure.hpp"
#include "support/Logging.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <fmt/format.h>

#include <sys/resource.h>

#include <thread>
#include <vector>

namespace orv {
namespace net = boost::asio;
using net::ip::tcp;

namespace {

// Room for a descriptor per connection that the table admits, as far as the machine allows.
void raiseDescriptorLimit(std::size_t connections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    // For 10,000 connections 10,256 descriptors are wanted; a hard limit of 4,096 caps that at
    // 4,096. A soft limit that is already higher is left alone.
    const auto wanted = std::min<rlim_t>(limit.rlim_max, connections + 256);
    if (wanted > limit.rlim_cur) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

struct HttpServer::Impl {
    Impl(Routes routes, SecurityFilterChain filterChain, HttpLimits limitsGiven, Clock clock)
        : limits(limitsGiven),
          dispatcher(std::move(routes), std::move(filterChain), limits.maxBodyBytes,
                     std::move(clock)),
          connections(limits.maxConnections),
          budget(limits.bodyBudgetBytes, limits.budgetKeptForSmallBodies, limits.smallBodyBytes),
          context{dispatcher, workers, limits, connections, budget},
          workers(limits.readyWorkers, limits.maxBusyWorkers) {}

    ~Impl() {
        // keepRunning holds the I/O threads in run, so without stop the joins would not return.
        // The threads must be joined before any member goes, as their handlers use these members.
        io.stop();
        for (auto& thread : ioThreads) {
            thread.join();
        }
    }

    void bind(std::uint16_t port);
    bool tryBind(const tcp::endpoint& endpoint, boost::system::error_code& ec);
    void accept();
    void onAccepted(boost::system::error_code ec, tcp::socket socket);
    void startSession(tcp::socket socket);
    void runIo();

    // Stays the first member: the initialisers of the members below read it, and context keeps a
    // reference to it.
    const HttpLimits limits;
    const RequestDispatcher dispatcher;
    ConnectionTable connections;
    RequestByteBudget budget;
    // Binds a reference to workers before that pool is constructed, so nothing may use the pool
    // through it until the constructor is done.
    const SessionContext context;
    // Declared after what the connections use and before the pool whose tasks post to it, so
    // that it is destroyed after the pool and before the rest.
    net::io_context io{static_cast<int>(limits.ioThreads)};
    WorkerPool workers;
    tcp::acceptor acceptor{net::make_strand(io)};
    net::steady_timer acceptRetry{acceptor.get_executor()};
    net::executor_work_guard<net::io_context::executor_type> keepRunning{io.get_executor()};
    std::vector<std::thread> ioThreads;
    std::shared_ptr<spdlog::logger> log = foreignLogger("HttpServer");
};

// Each step runs only if the one before it succeeded, so ec keeps the first error. The options
// come before bind because they affect how the address is bound.
bool HttpServer::Impl::tryBind(const tcp::endpoint& endpoint, boost::system::error_code& ec) {
    acceptor.open(endpoint.protocol(), ec);
    if (!ec && endpoint.protocol() == tcp::v6()) {
        // Lets the IPv6 socket take IPv4 clients too, whatever the system's default is.
        acceptor.set_option(net::ip::v6_only(false), ec);
    }
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        // Closed so that bind can open the acceptor again for IPv4; a second open on an open
        // acceptor fails. The close has its own error code to keep the cause in ec.
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    return !ec;
}

void HttpServer::Impl::bind(std::uint16_t port) {
    boost::system::error_code ec;
    // A port in use or denied is not a lack of IPv6, so these two errors are reported without a
    // second try on IPv4. After a second try ec holds that try's result.
    if (!tryBind({net::ip::address_v6::any(), port}, ec) && ec != net::error::address_in_use &&
        ec != net::error::access_denied) {
        // No IPv6 on this machine.
        tryBind({net::ip::address_v4::any(), port}, ec);
    }
    if (ec == net::error::address_in_use) {
        throw IoFailure(fmt::format("Port {} is already in use", port));
    }
    if (ec) {
        throw IoFailure(fmt::format("Cannot listen on port {}: {}", port, ec.message()));
    }
}

void HttpServer::Impl::accept() {
    // The strand given here becomes the executor of the new socket, and so of its session.
    acceptor.async_accept(net::make_strand(io),
                          [this](boost::system::error_code ec, tcp::socket socket) {
                              onAccepted(ec, std::move(socket));
                          });
}

void HttpServer::Impl::onAccepted(boost::system::error_code ec, tcp::socket socket) {
    // The accept was cancelled, so no further one is queued.
    if (ec == net::error::operation_aborted) {
        return;
    }
    if (ec) {
        // Out of descriptors or the like: try again shortly instead of spinning.
        log->warn("Accepting a connection failed: {}", ec.message());
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        // The timer shares the acceptor's strand, so the retry cannot run alongside another
        // acceptor handler.
        acceptRetry.async_wait([this](boost::system::error_code waited) {
            if (!waited) {
                accept();
            }
        });
        return;
    }
    try {
        startSession(std::move(socket));
    } catch (const std::exception& failure) {
        log->error("A connection could not be started: {}", failure.what());
    }
    // Also reached after a failed start: one bad connection must not end the accepting.
    accept();
}

void HttpServer::Impl::startSession(tcp::socket socket) {
    boost::system::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    // The peer check comes first, so that a client already gone is not counted and evicts nobody.
    // Returning drops the socket, which closes it.
    if (peerError || !connections.admit()) {
        return;
    }
    std::shared_ptr<HttpSession> session;
    try {
        session = std::make_shared<HttpSession>(std::move(socket), peerAddressText(peer.address()),
                                                context);
    } catch (...) {
        // The table counted a connection that never came to be.
        connections.cancelAdmission();
        throw;
    }
    // Kept outside the try block: once constructed, the session leaves the table in its
    // destructor, and cancelAdmission on top would count it out twice. After this call the session
    // lives on through the references its pending handlers hold.
    session->start();
}

// A failure that escapes a connection's step ends that connection (its handler and with it the
// session are gone) and is logged; the thread goes on serving every other connection.
void HttpServer::Impl::runIo() {
    for (;;) {
        try {
            // After an exception run may be called again without a restart. A normal return means
            // that io was stopped, as keepRunning stands for unfinished work.
            io.run();
            return;
        } catch (const std::exception& failure) {
            log->error("A connection ended on an unexpected failure: {}", failure.what());
        } catch (...) {
            log->error("A connection ended on an unexpected failure");
        }
    }
}

HttpServer::HttpServer(Routes routes, SecurityFilterChain filterChain, HttpLimits limits,
                       Clock clock)
    : impl_(std::make_unique<Impl>(std::move(routes), std::move(filterChain), limits,
                                   std::move(clock))) {}

// Defined here because destroying impl_ needs the complete Impl.
HttpServer::~HttpServer() = default;

void HttpServer::start(std::uint16_t port) {
    raiseDescriptorLimit(impl_->limits.maxConnections);
    impl_->bind(port);
    // Queued before any I/O thread exists, so this use of the acceptor from the caller's thread
    // races with no handler.
    impl_->accept();
    // At least one thread, or an ioThreads of 0 would bind the port and serve nobody.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, impl_->limits.ioThreads); ++i) {
        impl_->ioThreads.emplace_back([this] { impl_->runIo(); });
    }
}

std::uint16_t HttpServer::port() const {
    // Asks the socket and not the argument of start, which gives the real port after port 0.
    // Before start the acceptor is not open and this throws.
    return impl_->acceptor.local_endpoint().port();
}

}  // namespace orv
