#pragma once

#include "support/Clock.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}  // namespace spdlog

namespace orv {

// Appends one line per signature to audit.log and prunes old lines at start. The lock file
// audit.log.lock beside it keeps the appends and prunes of every process on the directory apart.
// Apart from init's one case, nothing here fails outward: failures are logged as warnings.
class LocalAuditService {
  public:
    LocalAuditService(std::string dataDir, int retentionDays, Clock clock = systemClock());

    // Creates the data directory with its parents and prunes the lines older than the
    // retention period. Throws InvalidArgumentFailure when the data directory value is no path
    // name at all (empty, or holding a NUL character).
    void init();
    void log(const std::string& eventType, const std::optional<std::string>& certInfo,
             const std::optional<std::string>& machineLabel);
    void log(const std::string& eventType, const std::optional<std::string>& certInfo,
             const std::optional<std::string>& machineLabel,
             const std::optional<std::string>& extra);
    void logDocumentSigned(const std::string& certCN, const std::optional<std::string>& certOrg,
                           const std::string& machineLabel);

  private:
    std::string buildLine(const std::string& eventType, const std::optional<std::string>& certInfo,
                          const std::optional<std::string>& machineLabel,
                          const std::optional<std::string>& extra) const;
    void writeLine(std::string_view line);
    void pruneOldEntries() const;

    const std::shared_ptr<spdlog::logger> log_;
    std::string dataDir_;
    int retentionDays_;
    Clock clock_;
    std::mutex appendMutex_;  // keeps the appends of concurrent events apart
};

}  // namespace orv
