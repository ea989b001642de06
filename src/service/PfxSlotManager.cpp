#include "service/PfxSlotManager.hpp"

#include "crypto/Pkcs12Store.hpp"
#include "support/Failure.hpp"
#include "support/FileDescriptor.hpp"
#include "support/LocalTime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orv {
namespace {

// Certificate files are a few kilobytes; anything far beyond is not one and is not read whole.
constexpr std::size_t kMaxFileSize = 10 * 1024 * 1024;

[[noreturn]] void throwFileFailure(const std::string& path, const std::string& reason) {
    throw IoFailure("Cannot read certificate file " + path + ": " + reason);
}

// The error number arrives by value, so errno is read at the call, before building the message can
// change it.
[[noreturn]] void throwFileFailure(const std::string& path, int error) {
    throwFileFailure(path, std::generic_category().message(error));
}

std::vector<std::uint8_t> readCertificateFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        // Not repeated in the message: a NUL would cut it short wherever it is shown.
        throw IoFailure("Cannot read certificate file: the path holds a NUL character");
    }
    // Non-blocking, so that a named pipe cannot hold the request.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throwFileFailure(path, errno);
    }
    // Ownership starts after the check for failure, so close is not called with -1. The checks
    // below ask the open descriptor, not the path, and so concern the very file that is read even
    // if the path is replaced meanwhile.
    const FileDescriptor file(fd);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        throwFileFailure(path, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        throwFileFailure(path, EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        throwFileFailure(path, "not a regular file");
    }
    std::vector<std::uint8_t> bytes;
    // The reported size is a hint for the allocation; the loop reads until the end and enforces
    // the limit itself, as the file can grow in between.
    bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), kMaxFileSize));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throwFileFailure(path, errno);
        }
        if (n == 0) {
            return bytes;
        }
        // Checked before the insert, so the vector stays within the limit: 10485760 bytes pass,
        // one more fails.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
            throwFileFailure(path, "larger than " + std::to_string(kMaxFileSize) + " bytes");
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

// The calendar date on which `moment` falls in the process's time zone.
std::chrono::year_month_day localDate(std::chrono::sys_seconds moment) {
    LocalDateTime local{};
    try {
        local = toLocalDateTime(moment);
    } catch (const Failure&) {
        throw Failure("The certificate's end of validity cannot be shown in the local time zone");
    }
    return std::chrono::year{local.year} / std::chrono::month{local.month} /
           std::chrono::day{local.day};
}

}  // namespace

PfxContext PfxSlotManager::loadAndValidate(const std::string& pfxPath,
                                           const std::string& pfxPassword) const {
    auto pfxBytes = readCertificateFile(pfxPath);
    auto certInfo = extractCertInfo(pfxBytes, pfxPassword);
    // The bytes are moved only after extractCertInfo has finished reading them through its span.
    return PfxContext{std::move(pfxBytes), pfxPassword, std::move(certInfo)};
}

CertInfo PfxSlotManager::extractCertInfo(std::span<const std::uint8_t> pfxBytes,
                                         const std::string& password) const {
    const auto store = Pkcs12Store::open(pfxBytes, password);
    if (store.entryKinds().empty()) {
        throw Failure("The PKCS#12 store holds no entry");
    }
    const auto chain = store.chainOf(0);
    if (chain.empty()) {
        throw Failure("The first entry of the PKCS#12 store holds no certificate");
    }
    const Certificate& certificate = chain.front();
    return CertInfo(certificate.subject(), certificate.issuer(), certificate.serialHex(),
                    localDate(certificate.notAfter()));
}

}  // namespace orv
