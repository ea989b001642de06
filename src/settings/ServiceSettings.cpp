#include "settings/ServiceSettings.hpp"

#include "support/Failure.hpp"
#include "support/Text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace orv {
namespace {

// A decimal whole number with an optional sign, surrounding blanks allowed.
std::int64_t wholeNumber(const Settings& settings, const std::string& key, std::int64_t min,
                         std::int64_t max) {
    const auto value = settings.text(key);
    auto digits = trimmed(value);
    // std::from_chars takes a minus sign but no plus, so the plus is removed here. The test for a
    // minus below rejects "+-5", which would otherwise read as -5.
    const bool plus = digits.starts_with('+');
    if (plus) {
        digits.remove_prefix(1);
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || (plus && digits.front() == '-') || error == std::errc::invalid_argument ||
        end != digits.data() + digits.size()) {
        throw InvalidArgumentFailure(
            fmt::format("The setting {} is not a whole number: '{}'", key, value));
    }
    // On overflow from_chars leaves number at 0, which may lie inside the range, so the error code
    // is tested as well.
    if (error == std::errc::result_out_of_range || number < min || number > max) {
        throw InvalidArgumentFailure(
            fmt::format("The setting {} is outside {} to {}: '{}'", key, min, max, value));
    }
    return number;
}

std::string pathSetting(const Settings& settings, const std::string& key) {
    auto value = settings.text(key);
    if (!isPathName(value)) {
        throw InvalidArgumentFailure(fmt::format("The setting {} is no path: '{}'", key, value));
    }
    return value;
}

}  // namespace

bool isPathName(std::string_view text) {
    return !text.empty() && text.find('\0') == std::string_view::npos;
}

ServiceSettings ServiceSettings::from(const Settings& settings) {
    ServiceSettings converted;
    converted.applicationName = settings.text("application.name");
    converted.dataDir = pathSetting(settings, "orv.data.dir");
    converted.logFile = pathSetting(settings, "logging.file.name");
    // The range is checked before the narrowing cast; without that, 70000 would wrap to 4464.
    converted.port = static_cast<std::uint16_t>(wholeNumber(settings, "server.port", 0, 65535));
    converted.retentionDays = static_cast<int>(
        wholeNumber(settings, "orv.audit.retention-days", std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()));
    return converted;
}

}  // namespace orv
