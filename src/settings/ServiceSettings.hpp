#pragma once

#include "settings/Settings.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace orv {

// The settings that the start-up hands out, converted to what their users take.
struct ServiceSettings {
    std::uint16_t port = 0;
    std::string applicationName;
    std::string dataDir;
    std::filesystem::path logFile;
    int retentionDays = 0;

    // Throws InvalidArgumentFailure naming the setting when a value cannot be converted: a port
    // or retention period that is not a whole number, a port outside 0 to 65535, a data
    // directory or log file that is no path.
    static ServiceSettings from(const Settings& settings);
};

// A path setting that is usable: not empty and free of NUL characters.
bool isPathName(std::string_view text);

}  // namespace orv
