#pragma once

#include "support/Clock.hpp"

#include <optional>
#include <string>

namespace orv {

// Appends one line per signature to audit.log and prunes old lines at start.
class LocalAuditService {
public:
    LocalAuditService(std::string dataDir, int retentionDays, Clock clock = systemClock());

    void init();
    void log(const std::string& eventType, const std::optional<std::string>& certInfo,
             const std::optional<std::string>& machineLabel);
    void log(const std::string& eventType, const std::optional<std::string>& certInfo,
             const std::optional<std::string>& machineLabel,
             const std::optional<std::string>& extra);
    void logDocumentSigned(const std::string& certCN, const std::optional<std::string>& certOrg,
                           const std::string& machineLabel);

private:
    std::string dataDir_;
    int retentionDays_;
    Clock clock_;
};

}  // namespace orv
