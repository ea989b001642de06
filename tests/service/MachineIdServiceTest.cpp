/*
 * Checks how the machine's name is chosen from two injected functions: a source that reports the
 * operating system's name and a resolver that says whether a name can be looked up. After init(),
 * getHostname() gives the reported name, "localhost" or "unknown-host". The first two tests
 * replace both functions with fakes; the last two each try one of the system's own.
 */
#include "service/MachineIdService.hpp"

#include "helpers/LogCapture.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orv
