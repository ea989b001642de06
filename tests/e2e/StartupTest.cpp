/*
 * Starts the program with various arguments and environment variables and checks which port and
 * data folder it uses and how it ends. Each test has its own processes, because the settings under
 * test are read at the start. Successful starts go through awaitStarted(), which has to come
 * before a request since it waits for the port; failed starts go through awaitExit() and the
 * console text.
 */
#include "e2e/ServiceProcess.hpp"
#include "helpers/TempDir.hpp"
#include "http/LoopbackClient.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/src.hpp>

namespace orv {
namespace {

namespace http = boost::beast::http;
using test::LoopbackClient;
using test::ServiceProcess;

std::string statusOn(std::uint16_t port, const std::string& address = "127.0.0.1") {
    LoopbackClient client(address, port);
    const auto response = client.exchange(test::get("/orv/status"));
    // Checked here, so callers that drop the host name still test that the service answers.
    EXPECT_EQ(response.result_int(), 200u);
    return std::string(boost::json::parse(response.body()).at("hostname").as_string());
}

TEST(Startup, ServesOnTheDefaultDataDirectoryUnderHome) {
    // With fromSettings no ORV_DATA_DIR is set, so the program falls back to its default folder
    // under the temporary HOME. The unknown argument must not stop the start.
    ServiceProcess service({"--server.port=0", "ignored-argument"}, {},
                           ServiceProcess::DataDir::fromSettings);
    const auto port = service.awaitStarted();
    EXPECT_FALSE(statusOn(port).empty());
    const auto dataDir = service.home() / "AppData/Roaming/TavrikSign/orv-utility";
    EXPECT_TRUE(std::filesystem::exists(dataDir / "service.log"));
    EXPECT_TRUE(std::filesystem::is_directory(dataDir));
    const auto log = test::readFile(dataDir / "service.log");
    EXPECT_NE(log.find("[orv-signing-utility]"), std::string::npos);
    EXPECT_NE(log.find("Starting orv-signing-utility"), std::string::npos);
    EXPECT_NE(log.find("\r\n"), std::string::npos);
}

TEST(Startup, EnvironmentSetsPortAndDataDirectoryAndArgumentsWin) {
    const auto envPort = test::freePort();
    {
        ServiceProcess service({}, {{"ORV_SIGNING_PORT", std::to_string(envPort)}});
        EXPECT_EQ(service.awaitStarted(), envPort);
        statusOn(envPort);
        EXPECT_TRUE(std::filesystem::exists(service.dataDir() / "service.log"));
    }
    const test::TempDir other;
    const auto argPort = test::freePort();
    // Arguments and environment disagree on both settings: ServiceProcess itself sets ORV_DATA_DIR
    // to dataDir(), so the absence of a log there shows that the argument won.
    ServiceProcess service(
        {"--server.port=" + std::to_string(argPort), "--orv.data.dir=" + (other / "cli").string()},
        {{"ORV_SIGNING_PORT", std::to_string(envPort)}});
    EXPECT_EQ(service.awaitStarted(), argPort);
    statusOn(argPort);
    EXPECT_TRUE(std::filesystem::exists(other / "cli/service.log"));
    EXPECT_FALSE(std::filesystem::exists(service.dataDir() / "service.log"));
}

TEST(Startup, APortInUseEndsTheStartWithStatusOne) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io);
    taken.open(boost::asio::ip::tcp::v6());
    // Listening for IPv4 as well as IPv6 makes the port taken for either kind of address.
    taken.set_option(boost::asio::ip::v6_only(false));
    taken.bind({boost::asio::ip::address_v6::any(), 0});
    taken.listen();
    const auto port = taken.local_endpoint().port();

    ServiceProcess service({"--server.port=" + std::to_string(port)});
    // A program still running at the deadline gives an empty result, which does not equal 1
    // either.
    EXPECT_EQ(service.awaitExit(), 1);
    const auto expected = "Port " + std::to_string(port) + " is already in use";
    EXPECT_NE(service.console().find("error"), std::string::npos) << service.console();
    EXPECT_NE(service.console().find(expected), std::string::npos) << service.console();
    EXPECT_NE(test::readFile(service.dataDir() / "service.log").find(expected), std::string::npos);
}

TEST(Startup, UnconvertibleSettingsEndTheStartWithStatusOne) {
    // The port 70000 is a number but lies above 65535, the highest port.
    for (const std::string argument : {"--server.port=seventy", "--server.port=70000",
                                       "--orv.audit.retention-days=1.5", "--orv.data.dir="}) {
        ServiceProcess service({argument});
        EXPECT_EQ(service.awaitExit(), 1) << argument;
        EXPECT_NE(service.console().find("error"), std::string::npos) << service.console();
        // "Starting" may appear, as it does not contain "Started".
        EXPECT_EQ(service.console().find("Started"), std::string::npos) << service.console();
    }
}

TEST(Startup, StopSignalsEndTheProcessAtOnce) {
    for (const int signal : {SIGTERM, SIGINT}) {
        ServiceProcess service({"--server.port=0"});
        statusOn(service.awaitStarted());
        service.signal(signal);
        // awaitExit() reports death by a signal as 128 plus its number: 143 for SIGTERM, 130 for
        // SIGINT.
        EXPECT_EQ(service.awaitExit(), 128 + signal);
    }
}

}  // namespace
}  // namespace orv
