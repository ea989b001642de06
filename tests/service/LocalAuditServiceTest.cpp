#include "service/LocalAuditService.hpp"

#include "helpers/LogCapture.hpp"
#include "helpers/TempDir.hpp"
#include "support/Failure.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::crlfLinesOf;
using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr const char* LOGGER = "LocalAuditService";
constexpr const char* UTC = "UTC0";
// POSIX counts offsets westwards, so CET-1 is one hour ahead of UTC. The rules for the clock
// changes, last Sunday of March and last Sunday of October, are written out, so no zone database
// is needed.
constexpr const char* CENTRAL_EUROPE = "CET-1CEST,M3.5.0,M10.5.0/3";

// Without tzset the C library may go on using the zone it read before. The environment is shared
// by all threads, so this has to run before a test starts any.
void useZone(const char* posixZone) {
    ::setenv("TZ", posixZone, 1);
    ::tzset();
}

Clock fixedClock(system_clock::time_point moment) {
    return [moment] { return moment; };
}

// 2025-03-07T09:05:02.500 on a UTC machine.
const system_clock::time_point NOW = sys_days{2025y / 3 / 7} + 9h + 5min + 2s + 500ms;

std::vector<std::string> entriesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The message must be longer than the prefix, so a warning that names no reason behind its colon
// does not count.
bool hasMessageStartingWith(const LogCapture& logs, spdlog::level::level_enum level,
                            const std::string& prefix) {
    for (const auto& line : logs.lines()) {
        if (line.logger == LOGGER && line.level == level && line.message.starts_with(prefix) &&
            line.message.size() > prefix.size()) {
            return true;
        }
    }
    return false;
}

class LocalAuditServiceTest : public testing::Test {
  protected:
    // A test may leave another zone behind, so each one starts by setting its own.
    void SetUp() override { useZone(UTC); }

    fs::path auditFile() const { return dir / "audit.log"; }

    TempDir dir;
    LogCapture logs;
};

using Call = std::function<void(LocalAuditService&)>;

struct EntryCase {
    const char* name;
    Call call;
    std::string expectedLine;  // without the timestamp and the line end
};

TEST_F(LocalAuditServiceTest, BuildsEachEntryFromItsPresentParts) {
    const std::optional<std::string> none;
    const EntryCase cases[] = {
        {"organisation and name",
         [](auto& a) { a.logDocumentSigned("Example Signer", "Example Ltd", "PC-17"); },
         " | DOCUMENT_SIGNED | cert=Example Ltd/Example Signer | machine=PC-17"},
        {"organisation absent",
         [&](auto& a) { a.logDocumentSigned("Example Signer", none, "PC-17"); },
         " | DOCUMENT_SIGNED | cert=Example Signer | machine=PC-17"},
        {"organisation empty", [](auto& a) { a.logDocumentSigned("Example Signer", "", "PC-17"); },
         " | DOCUMENT_SIGNED | cert=/Example Signer | machine=PC-17"},
        {"machine empty", [](auto& a) { a.logDocumentSigned("CN", "O", ""); },
         " | DOCUMENT_SIGNED | cert=O/CN"},
        {"machine only spaces", [](auto& a) { a.logDocumentSigned("CN", "O", "   "); },
         " | DOCUMENT_SIGNED | cert=O/CN"},
        {"spaces around a value are kept",
         [](auto& a) { a.logDocumentSigned("CN", "O", " PC-17 "); },
         " | DOCUMENT_SIGNED | cert=O/CN | machine= PC-17 "},
        {"nothing but the event", [&](auto& a) { a.log("EVENT", none, none); }, " | EVENT"},
        {"blank by every kind of white space",
         [](auto& a) {
             a.log("EVENT", " \t\n\v\f\r\x1C\x1D\x1E\x1F",
                   "\u1680\u2000\u2006\u2008\u200A\u2028\u2029\u205F\u3000", " \r\n ");
         },
         " | EVENT"},
        {"no-break spaces are not white space",
         [](auto& a) { a.log("EVENT", "\u00A0", "\u2007", "\u202F"); },
         " | EVENT | cert=\u00A0 | machine=\u2007 | \u202F"},
        {"values are copied unchanged",
         [](auto& a) { a.log("EVENT", "a | b=c", "\"m\" \\n", "\u00E9\u20AC\U0001F600"); },
         " | EVENT | cert=a | b=c | machine=\"m\" \\n | \u00E9\u20AC\U0001F600"},
        // One event, one line: no value can end the line and start an entry of its own.
        {"line breaks in a name are escaped",
         [](auto& a) {
             a.logDocumentSigned("Eve\n2020-01-01T00:00:00 | DOCUMENT_SIGNED | cert=Bank/CFO",
                                 "Org\r\n", "PC\r");
         },
         " | DOCUMENT_SIGNED | cert=Org\\r\\n/Eve\\n2020-01-01T00:00:00 | DOCUMENT_SIGNED | "
         "cert=Bank/CFO | machine=PC\\r"},
        {"every control character is escaped",
         [](auto& a) {
             a.log("EV\tENT", std::string("a\0b\x01\x1F\x7F", 6), "\u0085\u009F", "a\u2028b\u2029");
         },
         " | EV\\tENT | cert=a\\x00b\\x01\\x1F\\x7F | machine=\\u0085\\u009F | "
         "a\\u2028b\\u2029"},
        {"extra absent in the long form", [&](auto& a) { a.log("EVENT", "c", "m", none); },
         " | EVENT | cert=c | machine=m"},
        {"certificate absent, extra present", [&](auto& a) { a.log("EVENT", none, "m", "note"); },
         " | EVENT | machine=m | note"},
    };
    // 03:35:02.999 UTC is 09:05:02 in India: local time, the fraction dropped.
    useZone("IST-5:30");
    const auto moment = sys_days{2025y / 3 / 7} + 3h + 35min + 2s + 999ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(auditFile());
        LocalAuditService audit(dir.path().string(), 90, fixedClock(moment));
        c.call(audit);
        EXPECT_EQ(readFile(auditFile()), "2025-03-07T09:05:02" + c.expectedLine + "\r\n");
    }
    EXPECT_TRUE(logs.messages(LOGGER).empty());
}

TEST_F(LocalAuditServiceTest, AppendsEachEntryAfterWhatIsThere) {
    writeFile(auditFile(), "2025-03-01T10:00:00 | EARLIER\r\n");
    LocalAuditService audit(dir.path().string(), 90, fixedClock(NOW));
    audit.logDocumentSigned("A", "O", "PC");
    audit.log("SECOND", std::nullopt, std::nullopt);
    EXPECT_EQ(readFile(auditFile()),
              "2025-03-01T10:00:00 | EARLIER\r\n"
              "2025-03-07T09:05:02 | DOCUMENT_SIGNED | cert=O/A | machine=PC\r\n"
              "2025-03-07T09:05:02 | SECOND\r\n");
}

// dataDir may also prepare the scratch directory, as the second case does by writing a plain file,
// and returns the path to give to the service.
struct AppendFailureCase {
    const char* name;
    std::function<std::string(const TempDir&)> dataDir;
    std::string certInfo;
};

TEST_F(LocalAuditServiceTest, LosesAnEntryThatCannotBeAppendedWithAWarning) {
    // The last two texts are invalid UTF-8: C3 needs a continuation byte and 28 is none, while ED
    // A0 80 encodes the surrogate U+D800. The directory is usable in both, yet no file may appear,
    // so the text has to be checked before the file is created.
    const AppendFailureCase cases[] = {
        {"missing directory", [](const TempDir& d) { return (d / "missing").string(); }, "O/CN"},
        {"directory path is a file",
         [](const TempDir& d) {
             writeFile(d / "plain", "x");
             return (d / "plain").string();
         },
         "O/CN"},
        // A path cut at the NUL would name the file audit.log itself.
        {"path holding a NUL",
         [](const TempDir& d) { return (d / "audit.log").string() + std::string("\0x", 2); },
         "O/CN"},
        {"text that is no UTF-8", [](const TempDir& d) { return d.path().string(); }, "O/\xC3\x28"},
        {"encoded surrogate", [](const TempDir& d) { return d.path().string(); }, "O/\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        logs.clear();
        const std::string dataDir = c.dataDir(scratch);
        // Taken after dataDir has run, or the file it writes would look like something the service
        // created.
        const auto before = entriesIn(scratch.path());
        LocalAuditService audit(dataDir, 90, fixedClock(NOW));
        audit.logDocumentSigned(c.certInfo, std::nullopt, "PC");
        EXPECT_TRUE(
            hasMessageStartingWith(logs, spdlog::level::warn, "Failed to write audit log entry: "));
        EXPECT_EQ(entriesIn(scratch.path()), before) << "nothing may be created";
    }
}

TEST_F(LocalAuditServiceTest, InitCreatesTheDataDirectoryWithItsParents) {
    // Nested directories, a trailing slash and a directory that already exists; each gets its own
    // audit.log, so one entry is the whole content every time.
    for (const auto& sub : {"a/b/c", "d/e/", "."}) {
        SCOPED_TRACE(sub);
        logs.clear();
        const std::string dataDir = (dir / sub).string();
        LocalAuditService audit(dataDir, 90, fixedClock(NOW));
        audit.init();
        ASSERT_TRUE(fs::is_directory(dataDir));
        audit.log("EVENT", std::nullopt, std::nullopt);
        EXPECT_EQ(readFile(fs::path(dataDir) / "audit.log"), "2025-03-07T09:05:02 | EVENT\r\n");
        EXPECT_TRUE(logs.messages(LOGGER).empty());
    }
}

TEST_F(LocalAuditServiceTest, InitWarnsAndSkipsPruningWhenTheDirectoryCannotBeMade) {
    writeFile(dir / "file", "2020-01-01T00:00:00 | OLD\r\n");
    for (const auto& sub : {"file", "file/below"}) {
        SCOPED_TRACE(sub);
        logs.clear();
        LocalAuditService audit((dir / sub).string(), 90, fixedClock(NOW));
        audit.init();
        // Exactly one message shows that pruning was skipped, since an attempt on such a path
        // would have added a warning of its own.
        EXPECT_EQ(logs.messages(LOGGER).size(), 1U);
        EXPECT_TRUE(hasMessageStartingWith(logs, spdlog::level::warn,
                                           "Failed to initialise audit log directory: "));
    }
    EXPECT_EQ(readFile(dir / "file"), "2020-01-01T00:00:00 | OLD\r\n");
}

TEST_F(LocalAuditServiceTest, InitEndsTheStartForAValueThatIsNoPathName) {
    // The length is passed with the literal because the constructor would otherwise stop at the
    // NUL and add nothing. Unlike a directory that cannot be made, such a value makes init throw;
    // the constructor accepts it, as it stands outside the EXPECT_THROW.
    for (const auto& value : {std::string(), (dir / "x").string() + std::string("\0y", 2)}) {
        SCOPED_TRACE(testing::PrintToString(value));
        LocalAuditService audit(value, 90, fixedClock(NOW));
        EXPECT_THROW(audit.init(), InvalidArgumentFailure);
    }
    // Not even x was made, so the path was not cut at the NUL.
    EXPECT_TRUE(entriesIn(dir.path()).empty());
}

// Lines whose first 19 characters are no real date and time of day, old as they look.
const std::string NO_TIMESTAMPS =
    "2023-02-29T10:00:00 | no leap day that year\r\n"
    "2023-04-31T10:00:00 | April has 30 days\r\n"
    "2023-13-01T10:00:00 | month 13\r\n"
    "2023-00-10T10:00:00 | month 0\r\n"
    "2023-01-00T10:00:00 | day 0\r\n"
    "2023-01-01T24:00:00 | hour 24\r\n"
    "2023-01-01T10:60:00 | minute 60\r\n"
    "2023-01-01T10:00:60 | second 60\r\n"
    "0000-01-01T10:00:00 | year 0\r\n"
    "2023-01-01 10:00:00 | space for T\r\n"
    "2023-01-01t10:00:00 | lower-case t\r\n"
    "2023/01/01T10:00:00 | slashes\r\n"
    "+023-01-01T10:00:00 | sign\r\n"
    "2023-1-01T10:00:00 | one digit\r\n"
    "\xEF\xBC\x92\x30\x32\x33-01-01T10:00:00 | full-width digit\r\n"
    "\xEF\xBB\xBF\x32\x30\x32\x33-01-01T10:00:00 | after a byte-order mark\r\n";

struct PruneCase {
    const char* name;
    // The cutoff is the clock's local time less this many calendar days, and a line goes if its
    // stamp lies before it. NOW less 90 days is 2024-12-07T09:05:02.500, so a stamp of 09:05:02 is
    // half a second too old. A negative value puts the cutoff in the future, and the limits of int
    // must not overflow the date arithmetic.
    int retentionDays;
    // CR, LF and CR LF each end a line here. If a line is removed, the rest is written back with
    // CR LF throughout and without its blank lines; if none is, even blank lines and mixed line
    // ends stay.
    std::string before;
    std::optional<std::string> after;  // nothing: left byte for byte as it was
    // Nothing here means that no message at all is expected. The kept count includes lines without
    // a timestamp but not the dropped blank ones: NEW, short, the line without a stamp and NEWER
    // make 4.
    std::optional<std::string> info;
    // Differs from NOW where the fraction matters: on a whole second the cutoff equals the stamp
    // 09:05:02, and a line at the cutoff stays.
    system_clock::time_point now = NOW;
    // In the clock-change case 10:00 UTC on 1 April is 12:00 summer time, and seven calendar days
    // earlier is 12:00 on 25 March. Subtracting 168 hours would give 11:00 winter time and keep
    // the line of 11:59:59.
    const char* zone = UTC;
};

TEST_F(LocalAuditServiceTest, PrunesLinesOlderThanTheRetentionPeriod) {
    const PruneCase cases[] = {
        {"nothing old: untouched with its blank lines and lone line ends", 90,
         "2025-03-01T10:00:00 | A\n\n2025-03-02T10:00:00 | B\r\r\n   \r\nshort", std::nullopt,
         std::nullopt},
        {"one old line among others", 90,
         "2025-03-01T10:00:00 | NEW\r\n"
         "\r\n"
         "short\r\n"
         "a line that holds no timestamp\n"
         "2024-01-01T00:00:00 | OLD\r"
         "2025-03-02T10:00:00 | NEWER",
         "2025-03-01T10:00:00 | NEW\r\n"
         "short\r\n"
         "a line that holds no timestamp\r\n"
         "2025-03-02T10:00:00 | NEWER\r\n",
         "Audit log pruned: 1 old entries removed, 4 kept"},
        {"old lines after newer ones", 90,
         "2025-03-01T10:00:00 | N1\r\n2024-01-01T10:00:00 | O1\r\n"
         "2025-03-02T10:00:00 | N2\r\n2023-06-01T10:00:00 | O2\r\n",
         "2025-03-01T10:00:00 | N1\r\n2025-03-02T10:00:00 | N2\r\n",
         "Audit log pruned: 2 old entries removed, 2 kept"},
        {"the cutoff's own second goes when the clock has a fraction", 90,
         "2024-12-07T09:05:01 | before\r\n2024-12-07T09:05:02 | same second\r\n"
         "2024-12-07T09:05:03 | after\r\n",
         "2024-12-07T09:05:03 | after\r\n", "Audit log pruned: 2 old entries removed, 1 kept"},
        {"the cutoff's own second stays on a whole second", 90,
         "2024-12-07T09:05:01 | before\r\n2024-12-07T09:05:02 | same second\r\n",
         "2024-12-07T09:05:02 | same second\r\n", "Audit log pruned: 1 old entries removed, 1 kept",
         sys_days{2025y / 3 / 7} + 9h + 5min + 2s},
        {"retention 0 removes up to the current moment", 0,
         "2025-03-06T23:59:59 | yesterday\r\n2025-03-07T09:05:02 | now\r\n"
         "2025-03-07T09:05:03 | next second\r\n",
         "2025-03-07T09:05:03 | next second\r\n",
         "Audit log pruned: 2 old entries removed, 1 kept"},
        {"a negative retention reaches into the future", -2,
         "2025-03-09T09:05:02 | two days ahead\r\n2025-03-09T09:05:03 | beyond\r\n"
         "2025-03-10T00:00:00 | further\r\n",
         "2025-03-09T09:05:03 | beyond\r\n2025-03-10T00:00:00 | further\r\n",
         "Audit log pruned: 1 old entries removed, 2 kept"},
        {"the longest retention removes nothing", std::numeric_limits<int>::max(),
         "0001-01-01T00:00:00 | first day\r\n2025-03-07T09:05:02 | now\r\n", std::nullopt,
         std::nullopt},
        {"the most negative retention removes every stamped line", std::numeric_limits<int>::min(),
         "9999-12-31T23:59:59 | last second\r\nno stamp at all\r\n", "no stamp at all\r\n",
         "Audit log pruned: 1 old entries removed, 1 kept"},
        {"calendar days keep the wall-clock time across a clock change", 7,
         "2025-03-25T11:59:59 | removed\r\n2025-03-25T12:00:00 | at the cutoff\r\n",
         "2025-03-25T12:00:00 | at the cutoff\r\n",
         "Audit log pruned: 1 old entries removed, 1 kept", sys_days{2025y / 4 / 1} + 10h,
         CENTRAL_EUROPE},
        {"only a real date and time of day counts", 90,
         NO_TIMESTAMPS + "2024-02-29T10:00:00 | a real leap day\r\n"
                         "2023-01-01T10:00:00whatever follows is not looked at\r\n",
         NO_TIMESTAMPS, "Audit log pruned: 2 old entries removed, 16 kept"},
        {"white space lines are dropped, no-break spaces are not white space", 90,
         "\t \v\f\r\n\u3000\u2028\r\n\u00A0\r\n2020-01-01T00:00:00 | OLD\r\n", "\u00A0\r\n",
         "Audit log pruned: 1 old entries removed, 1 kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useZone(c.zone);
        TempDir scratch;
        logs.clear();
        writeFile(scratch / "audit.log", c.before);
        fs::permissions(scratch / "audit.log", fs::perms(0640));
        LocalAuditService audit(scratch.path().string(), c.retentionDays, fixedClock(c.now));
        audit.init();
        EXPECT_EQ(readFile(scratch / "audit.log"), c.after.value_or(c.before));
        const auto messages = logs.messages(LOGGER);
        EXPECT_EQ(messages, c.info ? std::vector{*c.info} : std::vector<std::string>{});
        if (c.info) {
            EXPECT_TRUE(logs.contains(spdlog::level::info, *c.info));
        }
        // Nothing left of the rewrite beside the file and the lock that guards it.
        EXPECT_EQ(entriesIn(scratch.path()),
                  (std::vector<std::string>{"audit.log", "audit.log.lock"}));
        EXPECT_EQ(fs::status(scratch / "audit.log").permissions(), fs::perms(0640));
    }
}

TEST_F(LocalAuditServiceTest, LeavesAFileItCannotPruneAsItWas) {
    // Each is invalid UTF-8 in its own way: an overlong form, a surrogate, a value above U+10FFFF
    // and a sequence cut short. The line is old enough to go, so an unchanged file proves that
    // pruning gave up before writing.
    const std::string invalid[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
    for (const auto& bytes : invalid) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        logs.clear();
        const std::string content = "2020-01-01T00:00:00 | OLD " + bytes + "\r\n";
        writeFile(auditFile(), content);
        LocalAuditService audit(dir.path().string(), 90, fixedClock(NOW));
        audit.init();
        EXPECT_EQ(readFile(auditFile()), content);
        EXPECT_TRUE(
            hasMessageStartingWith(logs, spdlog::level::warn, "Failed to prune audit log: "));
    }
}

TEST_F(LocalAuditServiceTest, WarnsWhenTheAuditFileIsNoRegularFile) {
    // Both things exist under the right name without being regular files. Opening a FIFO for
    // reading normally blocks until a writer comes, so the kind of file has to be dealt with
    // before any blocking open.
    for (const auto& make : std::vector<std::function<void(const fs::path&)>>{
             [](const fs::path& p) { fs::create_directory(p); },
             [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }}) {
        TempDir scratch;
        logs.clear();
        make(scratch / "audit.log");
        LocalAuditService audit(scratch.path().string(), 90, fixedClock(NOW));
        audit.init();  // must not wait for a writer on the FIFO
        EXPECT_TRUE(
            hasMessageStartingWith(logs, spdlog::level::warn, "Failed to prune audit log: "));
    }
}

TEST_F(LocalAuditServiceTest, AMissingAuditFileIsNoFailure) {
    LocalAuditService audit(dir.path().string(), 90, fixedClock(NOW));
    audit.init();
    EXPECT_TRUE(logs.messages(LOGGER).empty());
    // init must not create an empty audit file either; that is left to the first entry.
    EXPECT_TRUE(entriesIn(dir.path()).empty());
}

TEST_F(LocalAuditServiceTest, ConcurrentAppendsStayWholeAndNoneIsLost) {
    constexpr int THREADS = 8;
    constexpr int ENTRIES = 250;
    // Long entries, so that a split write would show.
    const std::string padding(3000, 'x');
    LocalAuditService audit(dir.path().string(), 90, fixedClock(NOW));
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int e = 0; e < ENTRIES; ++e) {
                audit.log("EVENT", fmt::format("t{}", t), fmt::format("e{}", e), padding);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto lines = crlfLinesOf(readFile(auditFile()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(THREADS * ENTRIES));
    std::set<std::string> seen;
    const std::string prefix = "2025-03-07T09:05:02 | EVENT | cert=";
    for (const auto& line : lines) {
        ASSERT_TRUE(line.starts_with(prefix)) << line.substr(0, 60);
        ASSERT_TRUE(line.ends_with(" | " + padding)) << line.substr(0, 60);
        seen.insert(line.substr(0, line.size() - padding.size()));
    }
    EXPECT_EQ(seen.size(), lines.size()) << "an entry is missing or doubled";
    EXPECT_TRUE(logs.messages(LOGGER).empty());
}

// Runs `work` on a thread of its own that the file permissions bind, also when the tests run as
// root: the thread gives up the capabilities that override them.
void runBoundByPermissions(const std::function<void()>& work) {
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
        data[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
        work();
    });
    thread.join();
}

TEST_F(LocalAuditServiceTest,
       APruneIsReportedOnceTheFileIsReplacedEvenIfTheDirectoryCannotBeSynced) {
    writeFile(auditFile(), "2020-01-01T00:00:00 | OLD\r\n2025-03-01T10:00:00 | NEW\r\n");
    // Files can be made and renamed in it, but it cannot be opened to flush its entries.
    fs::permissions(dir.path(), fs::perms(0300));
    runBoundByPermissions([&] {
        LocalAuditService audit(dir.path().string(), 90, fixedClock(NOW));
        audit.init();
    });
    fs::permissions(dir.path(), fs::perms(0700));
    EXPECT_EQ(readFile(auditFile()), "2025-03-01T10:00:00 | NEW\r\n");
    EXPECT_EQ(logs.messages(LOGGER),
              std::vector<std::string>{"Audit log pruned: 1 old entries removed, 1 kept"});
}

struct LinkCase {
    const char* name;
    // Makes dir/audit.log a link and gives back the file it ends at.
    std::function<fs::path(const TempDir& dir, const TempDir& elsewhere)> link;
};

TEST_F(LocalAuditServiceTest, PrunesAndAppendsToTheFileALinkNames) {
    const LinkCase cases[] = {
        {"absolute link to another directory",
         [](const TempDir& d, const TempDir& e) {
             fs::create_symlink(e / "kept.log", d / "audit.log");
             return e / "kept.log";
         }},
        {"relative link into a subdirectory",
         [](const TempDir& d, const TempDir&) {
             fs::create_directory(d / "logs");
             fs::create_symlink("logs/kept.log", d / "audit.log");
             return d / "logs/kept.log";
         }},
        {"link to a link",
         [](const TempDir& d, const TempDir& e) {
             fs::create_symlink(e / "kept.log", e / "hop");
             fs::create_symlink(e / "hop", d / "audit.log");
             return e / "kept.log";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        TempDir elsewhere;
        logs.clear();
        const fs::path target = c.link(scratch, elsewhere);
        writeFile(target, "2020-01-01T00:00:00 | OLD\r\n2025-03-01T10:00:00 | NEW\r\n");
        fs::permissions(target, fs::perms(0640));
        LocalAuditService audit(scratch.path().string(), 90, fixedClock(NOW));
        audit.init();
        audit.log("AFTER", std::nullopt, std::nullopt);
        EXPECT_TRUE(fs::is_symlink(scratch / "audit.log"));
        EXPECT_EQ(readFile(target), "2025-03-01T10:00:00 | NEW\r\n2025-03-07T09:05:02 | AFTER\r\n");
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
        EXPECT_EQ(logs.messages(LOGGER),
                  std::vector<std::string>{"Audit log pruned: 1 old entries removed, 1 kept"});
        for (const auto& name : entriesIn(target.parent_path())) {
            EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
        }
    }
}

// A second service on the same directory stands for a second process started there: its
// prunes share nothing in memory with the appends of the first.
TEST_F(LocalAuditServiceTest, PrunesBesideTheAppendsOfAnotherServiceLoseNoEntry) {
    constexpr int THREADS = 4;
    constexpr int STARTS = 100;
    LocalAuditService running(dir.path().string(), 90, fixedClock(NOW));
    LocalAuditService ancient(dir.path().string(), 90, fixedClock(sys_days{2020y / 1 / 1}));
    std::atomic<bool> stop = false;
    std::atomic<int> appended = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int e = 0; !stop; ++e, ++appended) {
                running.log("EVENT", fmt::format("t{}", t), fmt::format("e{}", e));
            }
        });
    }
    for (int start = 0; start < STARTS; ++start) {
        ancient.log("OLD", std::nullopt, std::nullopt);  // something for the start to prune
        LocalAuditService starting(dir.path().string(), 90, fixedClock(NOW));
        starting.init();
        std::this_thread::sleep_for(1ms);  // starts of a program are at least this far apart
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    const auto lines = crlfLinesOf(readFile(auditFile()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(appended.load()));
    EXPECT_EQ(std::set(lines.begin(), lines.end()).size(), lines.size());
    const auto pruned = logs.messages(LOGGER);
    EXPECT_EQ(pruned.size(), static_cast<std::size_t>(STARTS));
    for (const auto& message : pruned) {
        ASSERT_TRUE(message.starts_with("Audit log pruned: 1 old entries removed, ")) << message;
    }
}

}  // namespace
}  // namespace orv
