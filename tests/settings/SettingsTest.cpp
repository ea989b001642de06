/*
 * Assembles settings from a file text, command-line arguments and a map standing in for the
 * environment, then compares typed values or failure messages with fixed expectations. The local
 * assemble() supplies a fixed home directory and looks variables up in the given map, so the
 * expectations do not hang on the real environment. ServiceSettings::from() turns the assembled
 * texts into numbers and paths, and the last test reads the texts directly. Two tables hold the
 * cases for precedence between sources and for values that must be refused.
 */
#include "helpers/CaseName.hpp"
#include "settings/EmbeddedSettings.hpp"
#include "settings/ServiceSettings.hpp"
#include "settings/Settings.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orv {
namespace {

using Variables = std::map<std::string, std::string>;

// Without further arguments this gives the embedded settings with no variable set. Pass a file
// text to replace the embedded settings altogether.
Settings assemble(const std::vector<std::string>& arguments, const Variables& environment = {},
                  std::string_view file = embeddedSettings()) {
    return Settings::assemble(
        file, arguments,
        [environment](const std::string& name) -> std::optional<std::string> {
            // An unset name gives nullopt, not an empty text, so it stays distinct from a variable
            // that is set but empty.
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        },
        "/home/tester");
}

TEST(Settings, EmbeddedDefaultsApplyWithoutEnvironmentOrArguments) {
    const auto settings = ServiceSettings::from(assemble({}));
    EXPECT_EQ(settings.port, 7070);
    EXPECT_EQ(settings.applicationName, "orv-signing-utility");
    EXPECT_EQ(settings.dataDir, "/home/tester/AppData/Roaming/TavrikSign/orv-utility");
    EXPECT_EQ(settings.logFile, "/home/tester/AppData/Roaming/TavrikSign/orv-utility/service.log");
    EXPECT_EQ(settings.retentionDays, 90);
}

struct Precedence {
    const char* name;
    std::vector<std::string> arguments;
    Variables environment;
    std::uint16_t port;
    const char* dataDir;
};

class Precedences : public testing::TestWithParam<Precedence> {};

TEST_P(Precedences, TheLaterSourceWins) {
    const auto settings =
        ServiceSettings::from(assemble(GetParam().arguments, GetParam().environment));
    EXPECT_EQ(settings.port, GetParam().port);
    EXPECT_EQ(settings.dataDir, GetParam().dataDir);
    // The log file has no column of its own because it must follow the data directory: "/cli" has
    // to give "/cli/service.log".
    EXPECT_EQ(settings.logFile, std::string(GetParam().dataDir) + "/service.log");
}

// Expected where a row leaves the data directory alone. It contains the home directory that
// assemble() passes, so the two must change together.
const char* const homeData = "/home/tester/AppData/Roaming/TavrikSign/orv-utility";

// Arguments beat the environment, and among arguments the last one wins. A value starts after the
// first equals sign, so "--orv.data.dir=/a=b" keeps "/a=b", while "--=3" has no name and changes
// nothing. An argument may also carry a variable's name and then beats that variable, whereas a
// variable called server.port leaves the port at 7070.
INSTANTIATE_TEST_SUITE_P(
    Settings, Precedences,
    testing::Values(
        Precedence{"environment",
                   {},
                   {{"ORV_SIGNING_PORT", "8123"}, {"ORV_DATA_DIR", "/d/e"}},
                   8123,
                   "/d/e"},
        Precedence{"argumentsOverEnvironment",
                   {"--server.port=9090", "--orv.data.dir=/cli"},
                   {{"ORV_SIGNING_PORT", "8123"}, {"ORV_DATA_DIR", "/d/e"}},
                   9090,
                   "/cli"},
        Precedence{"argumentsWithoutDashesIgnored",
                   {"server.port=1", "-server.port=2", "--", "--=3", "x"},
                   {},
                   7070,
                   homeData},
        Precedence{"theLastArgumentWins", {"--server.port=1", "--server.port=2"}, {}, 2, homeData},
        Precedence{"valuesKeepTheirEqualsSigns", {"--orv.data.dir=/a=b"}, {}, 7070, "/a=b"},
        Precedence{"argumentsFeedPlaceholders",
                   {"--ORV_DATA_DIR=/from-args"},
                   {{"ORV_DATA_DIR", "/env"}},
                   7070,
                   "/from-args"},
        Precedence{"otherVariablesAreNotSettings", {}, {{"server.port", "1"}}, 7070, homeData}),
    test::CaseName());

struct Unconvertible {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

class Unconvertibles : public testing::TestWithParam<Unconvertible> {};

// Both steps run inside the try block, since a row may fail while its texts are resolved or while
// they are converted. A failure of another type is not caught here and fails the test.
TEST_P(Unconvertibles, EndTheStartNamingTheSetting) {
    try {
        ServiceSettings::from(assemble(GetParam().arguments));
        FAIL() << "converted";
    } catch (const InvalidArgumentFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), GetParam().message);
    }
}

// Texts that are no number and numbers out of range have separate messages. The limits are tested
// one step outside, with 65536 and -1 for the port and 2147483648 for the days. Twenty nines
// exceed 64 bits and must still be reported as out of range, not as text. "--server.port" without
// an equals sign counts as an empty value.
INSTANTIATE_TEST_SUITE_P(
    Settings, Unconvertibles,
    testing::Values(
        Unconvertible{"portText",
                      {"--server.port=abc"},
                      "The setting server.port is not a whole number: 'abc'"},
        Unconvertible{"portFraction",
                      {"--server.port=80.5"},
                      "The setting server.port is not a whole number: '80.5'"},
        Unconvertible{
            "portEmpty", {"--server.port"}, "The setting server.port is not a whole number: ''"},
        Unconvertible{"portSigns",
                      {"--server.port=+-80"},
                      "The setting server.port is not a whole number: '+-80'"},
        Unconvertible{"portTooLarge",
                      {"--server.port=65536"},
                      "The setting server.port is outside 0 to 65535: '65536'"},
        Unconvertible{"portNegative",
                      {"--server.port=-1"},
                      "The setting server.port is outside 0 to 65535: '-1'"},
        Unconvertible{"portHuge",
                      {"--server.port=99999999999999999999"},
                      "The setting server.port is outside 0 to 65535: '99999999999999999999'"},
        Unconvertible{"retentionText",
                      {"--orv.audit.retention-days=ninety"},
                      "The setting orv.audit.retention-days is not a whole number: 'ninety'"},
        Unconvertible{"retentionTooLarge",
                      {"--orv.audit.retention-days=2147483648"},
                      "The setting orv.audit.retention-days is outside -2147483648 to "
                      "2147483647: '2147483648'"},
        Unconvertible{
            "dataDirEmpty", {"--orv.data.dir="}, "The setting orv.data.dir is no path: ''"},
        Unconvertible{"unresolvable",
                      {"--orv.data.dir=${NOWHERE}"},
                      "The placeholder NOWHERE in the settings cannot be resolved"},
        Unconvertible{"circular",
                      {"--orv.data.dir=${orv.data.dir}"},
                      "Settings refer to each other in a circle"}),
    test::CaseName());

// One sign and surrounding blanks are accepted, so " +0 " is 0, the lowest port allowed; two
// signs, as in "+-80", are refused above.
TEST(Settings, WholeNumbersMayCarryASignAndBlanks) {
    const auto settings =
        ServiceSettings::from(assemble({"--server.port= +0 ", "--orv.audit.retention-days=-5"}));
    EXPECT_EQ(settings.port, 0);
    EXPECT_EQ(settings.retentionDays, -5);
}

// A and B are unset, so the inner default "deep" is used. D falls back to its empty default, which
// leaves two hyphens side by side, and E is set, so its default "x:y" goes unused. In the file
// text, blanks around names and values are dropped, and the comment and the line without an equals
// sign do no harm.
TEST(Settings, PlaceholdersNestAndFallBackToTheirDefaults) {
    const auto settings =
        assemble({"--c=${A:${B:deep}}-${user.home}-${D:}-${E:x:y}"}, {{"E", "set"}},
                 "a=1\n# comment\n b = two words \nnot a setting\n");
    EXPECT_EQ(settings.text("c"), "deep-/home/tester--set");
    EXPECT_EQ(settings.text("b"), "two words");
    EXPECT_EQ(settings.text("a"), "1");
    EXPECT_THROW(settings.text("missing"), InvalidArgumentFailure);
}

}  // namespace
}  // namespace orv
