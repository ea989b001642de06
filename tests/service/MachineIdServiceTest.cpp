#include "service/MachineIdService.hpp"

#include "helpers/LogCapture.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>

#include <stdexcept>
#include <vector>

namespace orv {
namespace {

// `resolves` is the fake resolver's answer, but `resolverThrows` wins over it: the row "a resolver
// that fails" sets both and still expects "unknown-host".
struct LookupCase {
    const char* name;
    std::optional<std::string> reported;  // what the operating system gives
    bool resolves;
    bool resolverThrows;
    std::string expected;
    std::vector<std::string> resolved;  // the names handed to the resolver
};

TEST(MachineIdServiceTest, KeepsTheReportedNameOnlyWhenItResolves) {
    const LookupCase cases[] = {
        {"a name that resolves", "PC-17", true, false, "PC-17", {"PC-17"}},
        {"capital letters unchanged",
         "Build-Host.Example",
         true,
         false,
         "Build-Host.Example",
         {"Build-Host.Example"}},
        {"a name that does not resolve", "PC-17", false, false, "unknown-host", {"PC-17"}},
        {"a resolver that fails", "PC-17", true, true, "unknown-host", {"PC-17"}},
        {"localhost is not resolved", "localhost", false, false, "localhost", {}},
        {"no name reported", std::nullopt, false, false, "localhost", {}},
        {"an empty name", "", false, false, "localhost", {}},
        {"only exactly localhost skips the lookup",
         "LOCALHOST",
         false,
         false,
         "unknown-host",
         {"LOCALHOST"}},
    };
    test::LogCapture logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> resolved;
        MachineIdService service(
            [&](const std::string& name) {
                resolved.push_back(name);
                if (c.resolverThrows) {
                    throw std::runtime_error("resolver broke");
                }
                return c.resolves;
            },
            [&] { return c.reported; });
        service.init();
        EXPECT_EQ(service.getHostname(), c.expected);
        // An empty list proves that the resolver was not called, which the host name alone would
        // not show.
        EXPECT_EQ(resolved, c.resolved);
    }
    // One capture spans the whole table, so the rows that end in "unknown-host" must not log
    // either.
    EXPECT_TRUE(logs.lines().empty());
}

// A source that throws differs from one that reports no name, which gives "localhost".
TEST(MachineIdServiceTest, AFailingHostnameSourceGivesUnknownHost) {
    MachineIdService service(
        [](const std::string&) { return true; },
        []() -> std::optional<std::string> { throw std::runtime_error("no name"); });
    service.init();
    EXPECT_EQ(service.getHostname(), "unknown-host");
}

TEST(MachineIdServiceTest, TheSystemResolverFindsLoopbackNames) {
    const auto resolve = MachineIdService::systemResolver();
    EXPECT_TRUE(resolve("localhost"));
    EXPECT_TRUE(resolve("127.0.0.1"));
    // The string has 9 + 1 + 8 = 18 characters with a zero byte inside. Cut off there, as a C
    // string would be, it would read "localhost" and resolve.
    EXPECT_FALSE(resolve(std::string("localhost\0.example", 18)));
}

TEST(MachineIdServiceTest, TheSystemReportsTheNameItIsAskedFor) {
    // The real source, resolved by a stand-in, so that no name query leaves the machine.
    std::string asked;
    MachineIdService service([&](const std::string& name) {
        asked = name;
        return true;
    });
    service.init();
    const auto reported = MachineIdService::systemHostnameSource()();
    EXPECT_EQ(service.getHostname(), reported.value_or("localhost"));
    EXPECT_FALSE(service.getHostname().empty());
    if (service.getHostname() != "localhost") {
        EXPECT_EQ(asked, service.getHostname());
    }
}

// The host name that the service finds in a child process named `name` in a namespace of its
// own, so that the machine keeps its name; nothing when no process may take a name of its own.
std::optional<std::string> reportedInNamespaceNamed(const std::string& name) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if ((::unshare(CLONE_NEWUTS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWUTS) == 0) &&
            ::sethostname(name.data(), name.size()) == 0) {
            // The real source, resolved by a stand-in: the name is not looked up anywhere.
            MachineIdService service([](const std::string&) { return true; });
            service.init();
            const std::string reported = service.getHostname();
            [[maybe_unused]] const auto written =
                ::write(channel[1], reported.data(), reported.size());
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string reported;
    pollfd readable{channel[0], POLLIN, 0};
    char chunk[256];
    ssize_t got = 1;
    while (got > 0 && ::poll(&readable, 1, 10'000) == 1) {
        got = ::read(channel[0], chunk, sizeof chunk);
        reported.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    ::close(channel[0]);
    ::kill(child, SIGKILL);  // in case it hangs; it has normally ended by now
    int status = 0;
    ::waitpid(child, &status, 0);
    return reported.empty() ? std::nullopt : std::optional(reported);
}

TEST(MachineIdServiceTest, NamesUpToTheLongestTheSystemAllowsAreFoundWhole) {
    for (const std::size_t length : {std::size_t{1}, std::size_t{63}, std::size_t{HOST_NAME_MAX}}) {
        const std::string name(length, 'n');
        const auto reported = reportedInNamespaceNamed(name);
        if (!reported) {
            GTEST_SKIP() << "no process may take a host name of its own here";
        }
        EXPECT_EQ(*reported, name) << length << " characters";
    }
}

}  // namespace
}  // namespace orv
