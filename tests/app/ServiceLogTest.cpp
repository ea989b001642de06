/*
 * Tests the escaping of control characters and the log file that ServiceLog writes. The escaping
 * is checked on single strings first, then through whole log lines that are read back from disk.
 * The file is written only while a ServiceLog object lives, so the tests use inner scopes to end
 * one log before they open the next.
 */
#include "support/ServiceLog.hpp"

#include "helpers/TempDir.hpp"
#include "support/Logging.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

struct Escape {
    std::string text;
    std::string escaped;
};

class Escapes : public testing::TestWithParam<Escape> {};

TEST_P(Escapes, LeaveNoCharacterThatStartsALine) {
    EXPECT_EQ(escapeControlCharacters(GetParam().text), GetParam().escaped);
}

// The NUL case passes its length of 16, because a string made from the bare literal would stop at
// the NUL. U+0085 is escaped while its neighbour U+00A0 stays, and the lone byte 0xC2 of the last
// case passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    ServiceLog, Escapes,
    testing::Values(Escape{"C:\\pfx\\a b.p12", "C:\\pfx\\a b.p12"},
                    Escape{"a\r\n2026-01-01 ERROR forged", "a\\r\\n2026-01-01 ERROR forged"},
                    Escape{"tab\there", "tab\\there"},
                    Escape{std::string("nul\0esc\x1b[31mdel\x7f", 16),
                           "nul\\x00esc\\x1B[31mdel\\x7F"},
                    Escape{"next line \xC2\x85 and \xE2\x80\xA8 \xE2\x80\xA9",
                           "next line \\u0085 and \\u2028 \\u2029"},
                    Escape{"umlaut \xC3\xBC, euro \xE2\x82\xAC, nbsp \xC2\xA0",
                           "umlaut \xC3\xBC, euro \xE2\x82\xAC, nbsp \xC2\xA0"},
                    Escape{"cut \xC2", "cut \xC2"}));

TEST(ServiceLog, AppendsEscapedLinesWithTheApplicationNameAndCrlf) {
    const test::TempDir dir;
    // The parent folders are not made here, so a log that writes shows that they were created.
    const auto file = dir / "missing/parents/service.log";
    test::writeFile(dir / "earlier.log", "");
    {
        const ServiceLog log(file, "orv-signing-utility");
        ASSERT_TRUE(log.writesFile());
        componentLogger("SomeComponent")->info("path {}", "a\r\nFORGED");
        foreignLogger("somelibrary")->info("not shown");
        foreignLogger("somelibrary")->warn("shown");
    }
    // No ServiceLog lives at this point; the count of three lines below fails if this record, or
    // the library's info record, reaches the file.
    componentLogger("SomeComponent")->info("after the log closed");
    {
        const ServiceLog reopened(file, "orv-signing-utility");
        componentLogger("SomeComponent")->info("appended");
    }

    const auto content = test::readFile(file);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < content.size();) {
        const auto end = content.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends with CRLF";
        lines.push_back(content.substr(start, end - start));
        // Steps over the two bytes of the CRLF, so the next search begins at the next line.
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 3u) << content;
    for (const auto& line : lines) {
        EXPECT_NE(line.find("[orv-signing-utility]"), std::string::npos) << line;
        // The split was at CRLF, so a bare line feed left over would mean that a message broke its
        // line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    EXPECT_NE(lines[0].find("SomeComponent : path a\\r\\nFORGED"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("somelibrary : shown"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("appended"), std::string::npos) << lines[2];
}

TEST(ServiceLog, AnUnwritablePlaceLeavesTheConsoleAlone) {
    const test::TempDir dir;
    // A plain file stands where the log needs a folder, so the log file cannot be created below
    // it.
    test::writeFile(dir / "file", "not a folder");
    const ServiceLog log(dir / "file/service.log", "orv-signing-utility");
    EXPECT_FALSE(log.writesFile());
    componentLogger("SomeComponent")->info("still logs");
}

}  // namespace
}  // namespace orv
