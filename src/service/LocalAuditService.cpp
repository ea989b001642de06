#include "service/LocalAuditService.hpp"

#include "support/Failure.hpp"
#include "support/FileDescriptor.hpp"
#include "support/LocalTime.hpp"
#include "support/Logging.hpp"
#include "support/ServiceLog.hpp"
#include "support/Utf8.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <compare>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAuditFilename = "audit.log";
constexpr std::size_t kTsLength = 19;  // yyyy-MM-ddTHH:mm:ss
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kLockFilename = "audit.log.lock";

// The no-break spaces U+00A0, U+2007 and U+202F are left out, which is why the 0x2000 range has a
// gap. A text made of those alone does not count as blank.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x205F || c == 0x3000;
}

// Empty or white space only. Bytes that are no UTF-8 are not white space.
bool isBlank(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // decodeUtf8At moves pos past the character it decodes, which is what brings the loop to
        // its end.
        const auto c = decodeUtf8At(text, pos);
        if (!c || !isWhiteSpace(*c)) {
            return false;
        }
    }
    return true;
}

bool isPresent(const std::optional<std::string>& value) {
    return value && !isBlank(*value);
}

// Why a data directory value cannot name anything in the file system, if it cannot.
std::optional<std::string> pathNameProblem(std::string_view dataDir) {
    if (dataDir.empty()) {
        return "The data directory path is empty";
    }
    // System calls take the path as a C string and would stop at the NUL, so they would act on a
    // shorter path than the one given.
    if (dataDir.find('\0') != std::string_view::npos) {
        return "The data directory path holds a NUL character";
    }
    return std::nullopt;
}

// The default argument reads errno at the point of the call, before the formatting in here can
// change it.
IoFailure systemFailure(std::string_view action, const fs::path& path, int error = errno) {
    return IoFailure(fmt::format("cannot {} {}: {}", action, path.string(),
                                 std::generic_category().message(error)));
}

// Closes now so that a failure to close is reported rather than lost.
void closeReporting(FileDescriptor& fd, const fs::path& path) {
    if (::close(fd.release()) != 0) {
        throw systemFailure("close", path);
    }
}

// The data directory's lock. Every process takes it around each append, and a prune holds it
// from reading the file to putting the new one in its place, so that no append falls between
// the two or goes to the file replaced. Owner-only, so that no other user can hold it and stall
// the appends. Nothing when the lock file cannot be made (a directory that is read-only to us,
// or missing): the work then goes on without it and meets the directory's failure itself.
std::optional<FileDescriptor> lockDataDirectory(const fs::path& dataDir) {
    FileDescriptor fd(::open((dataDir / kLockFilename).c_str(),
                             O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.isOpen()) {
        return std::nullopt;
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return fd;
}

// One write call, so that the kernel appends the entry in one piece.
void appendEntry(const fs::path& file, std::string_view entry) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.isOpen()) {
        throw systemFailure("open", file);
    }
    ssize_t written;
    do {
        written = ::write(fd.get(), entry.data(), entry.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        throw systemFailure("write to", file);
    }
    if (static_cast<std::size_t>(written) != entry.size()) {
        throw IoFailure(fmt::format("cannot write to {}: short write, {} of {} bytes",
                                    file.string(), written, entry.size()));
    }
    closeReporting(fd, file);
}

void writeAll(int fd, std::string_view bytes, const fs::path& file) {
    // Unlike appendEntry, this carries on after a short write, since the target is a temporary
    // file of our own. If 4 of 10 bytes are written, the next call gets the remaining 6.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemFailure("write to", file);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

struct FileContent {
    std::string bytes;
    mode_t mode;
};

FileContent readRegularFile(const fs::path& file) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the start.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) {
        throw systemFailure("open", file);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        throw systemFailure("examine", file);
    }
    if (!S_ISREG(status.st_mode)) {
        throw IoFailure(fmt::format("cannot read {}: not a regular file", file.string()));
    }
    FileContent content{std::string(static_cast<std::size_t>(status.st_size), '\0'),
                        static_cast<mode_t>(status.st_mode & 07777)};
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.bytes.size()) {
            content.bytes.resize(filled + 4096);  // the file may have grown since fstat
        }
        const ssize_t got =
            ::read(fd.get(), content.bytes.data() + filled, content.bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemFailure("read", file);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    content.bytes.resize(filled);
    return content;
}

// Makes the rename durable where the directory can be opened. Without it a crash may bring
// back the old file, whose lines the next start prunes again, so nothing is lost either way.
void trySyncDirectory(const fs::path& dir) {
    const FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) {
        ::fsync(fd.get());
    }
}

// Writes the new content beside the file and renames it into place, so that a failure part
// way leaves the old file whole.
void replaceFile(const fs::path& file, std::string_view bytes, mode_t mode) {
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::string temporary = (dir / fmt::format(".{}.XXXXXX", file.filename().string())).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.isOpen()) {
        throw systemFailure("create a temporary file in", dir);
    }
    try {
        writeAll(fd.get(), bytes, temporary);
        if (::fchmod(fd.get(), mode) != 0) {
            throw systemFailure("set the permissions of", temporary);
        }
        if (::fsync(fd.get()) != 0) {
            throw systemFailure("sync", temporary);
        }
        closeReporting(fd, temporary);
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            throw systemFailure("replace", file);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    trySyncDirectory(dir);
}

// Lines end at CR LF, a lone LF or a lone CR; a line end at the very end adds no empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, kLineEnd.size(), kLineEnd) == 0 ? 2 : 1);
    }
    return lines;
}

// A wall-clock reading as a position on the calendar, comparable without any time zone.
struct WallClock {
    long long day;  // days since 1970-01-01 on the proleptic Gregorian calendar
    long second;    // of the day
    long long nanosecond;
    // Compares the members in the order they are declared, so day must stay first and nanosecond
    // last.
    auto operator<=>(const WallClock&) const = default;
};

long long dayNumber(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

// The caller must make sure that pos + count lies within the text, as nothing is checked here.
// Signs and spaces are refused, and "07" gives 7.
std::optional<unsigned> digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// The line's leading timestamp, if its first 19 characters are a real date and time of day.
std::optional<WallClock> leadingTimestamp(std::string_view line) {
    if (line.size() < kTsLength || line[4] != '-' || line[7] != '-' || line[10] != 'T' ||
        line[13] != ':' || line[16] != ':') {
        return std::nullopt;
    }
    const auto year = digitsAt(line, 0, 4);
    const auto month = digitsAt(line, 5, 2);
    const auto day = digitsAt(line, 8, 2);
    const auto hour = digitsAt(line, 11, 2);
    const auto minute = digitsAt(line, 14, 2);
    const auto second = digitsAt(line, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *year == 0 || *hour > 23 ||
        *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)},
                                           std::chrono::month{*month}, std::chrono::day{*day}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return WallClock{dayNumber(static_cast<int>(*year), *month, *day),
                     static_cast<long>(*hour * 3600 + *minute * 60 + *second), 0};
}

// Now on the local wall clock, moved back by whole calendar days at the same time of day.
WallClock cutoffOf(std::chrono::system_clock::time_point now, int retentionDays) {
    const LocalDateTime local = toLocalDateTime(now);
    // floor rounds towards the past, so the fraction is never negative, even for times before
    // 1970.
    const auto fraction = now - std::chrono::floor<std::chrono::seconds>(now);
    // With 30 days of retention, 2024-03-31 10:00:00.5 gives a cutoff of 2024-03-01 10:00:00.5. A
    // line stamped 10:00:00 on that day counts as 0 nanoseconds and is therefore just older than
    // the cutoff.
    return {dayNumber(local.year, local.month, local.day) - retentionDays,
            static_cast<long>(local.hour * 3600 + local.minute * 60 + local.second),
            std::chrono::duration_cast<std::chrono::nanoseconds>(fraction).count()};
}

}  // namespace

LocalAuditService::LocalAuditService(std::string dataDir, int retentionDays, Clock clock)
    : log_(componentLogger("LocalAuditService")),
      dataDir_(std::move(dataDir)),
      retentionDays_(retentionDays),
      clock_(std::move(clock)) {}

void LocalAuditService::init() {
    if (const auto problem = pathNameProblem(dataDir_)) {
        throw InvalidArgumentFailure(*problem);
    }
    std::error_code error;
    fs::create_directories(dataDir_, error);
    if (error) {
        log_->warn("Failed to initialise audit log directory: {}",
                   fmt::format("cannot create {}: {}", dataDir_, error.message()));
        return;
    }
    pruneOldEntries();
}

void LocalAuditService::log(const std::string& eventType,
                            const std::optional<std::string>& certInfo,
                            const std::optional<std::string>& machineLabel) {
    log(eventType, certInfo, machineLabel, std::nullopt);
}

void LocalAuditService::log(const std::string& eventType,
                            const std::optional<std::string>& certInfo,
                            const std::optional<std::string>& machineLabel,
                            const std::optional<std::string>& extra) {
    try {
        writeLine(buildLine(eventType, certInfo, machineLabel, extra));
    } catch (const std::exception& e) {
        log_->warn("Failed to write audit log entry: {}", e.what());
    }
}

void LocalAuditService::logDocumentSigned(const std::string& certCN,
                                          const std::optional<std::string>& certOrg,
                                          const std::string& machineLabel) {
    // An organization "Acme" and a name "Jane Doe" are logged as "Acme/Jane Doe"; without an
    // organization the name stands alone.
    log("DOCUMENT_SIGNED", certOrg ? *certOrg + "/" + certCN : certCN, machineLabel);
}

std::string LocalAuditService::buildLine(const std::string& eventType,
                                         const std::optional<std::string>& certInfo,
                                         const std::optional<std::string>& machineLabel,
                                         const std::optional<std::string>& extra) const {
    const LocalDateTime t = toLocalDateTime(clock_());
    // Escaped like the service log, so that no value can end the line and start an entry of
    // its own.
    std::string line =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02} | {}", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, escapeControlCharacters(eventType));
    if (isPresent(certInfo)) {
        line += " | cert=" + escapeControlCharacters(*certInfo);
    }
    if (isPresent(machineLabel)) {
        line += " | machine=" + escapeControlCharacters(*machineLabel);
    }
    if (isPresent(extra)) {
        line += " | " + escapeControlCharacters(*extra);
    }
    return line;
}

void LocalAuditService::writeLine(std::string_view line) {
    if (const auto problem = pathNameProblem(dataDir_)) {
        throw IoFailure(*problem);
    }
    if (!isValidUtf8(line)) {
        throw IoFailure("The entry is not valid UTF-8 text");
    }
    std::string entry;
    entry.reserve(line.size() + kLineEnd.size());
    entry.append(line).append(kLineEnd);
    const fs::path file = fs::path(dataDir_) / kAuditFilename;
    const std::lock_guard lock(appendMutex_);
    const auto directoryLock = lockDataDirectory(dataDir_);
    appendEntry(file, entry);
}

void LocalAuditService::pruneOldEntries() const {
    const fs::path link = fs::path(dataDir_) / kAuditFilename;
    std::error_code error;
    if (!fs::exists(link, error) || error) {
        return;
    }
    try {
        const auto lock = lockDataDirectory(dataDir_);
        // The file replaced is the one that appends reach, also through symbolic links.
        const fs::path file = fs::canonical(link);
        const WallClock cutoff = cutoffOf(clock_(), retentionDays_);
        const FileContent content = readRegularFile(file);
        if (!isValidUtf8(content.bytes)) {
            throw IoFailure(fmt::format("{} is not valid UTF-8 text", file.string()));
        }
        std::string kept;
        std::size_t keptCount = 0;
        std::size_t removedCount = 0;
        for (const std::string_view line : splitLines(content.bytes)) {
            if (isBlank(line)) {
                continue;
            }
            const auto stamp = leadingTimestamp(line);
            if (stamp && *stamp < cutoff) {
                ++removedCount;
                continue;
            }
            kept.append(line).append(kLineEnd);
            ++keptCount;
        }
        if (removedCount == 0) {
            return;
        }
        replaceFile(file, kept, content.mode);
        log_->info("Audit log pruned: {} old entries removed, {} kept", removedCount, keptCount);
    } catch (const std::exception& e) {
        log_->warn("Failed to prune audit log: {}", e.what());
    }
}

}  // namespace orv
