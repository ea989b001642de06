#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog::sinks {
class sink;
}  // namespace spdlog::sinks

namespace orv {

// The service log: every log line goes to the console and is appended to a file in UTF-8 with
// CRLF line ends, rotated by size. Each line carries the application name, and control
// characters in the message text are escaped, so that no value a caller sends can start a
// line of its own. Lives from the start-up to the end of the process.
class ServiceLog {
  public:
    static constexpr std::size_t kRotationBytes = 10 * 1024 * 1024;
    static constexpr std::size_t kRotatedFiles = 5;

    // Creates the file's folder with its missing parents. When the file cannot be opened, a
    // warning says so and the console alone carries the log.
    ServiceLog(const std::filesystem::path& file, std::string_view applicationName);
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    bool writesFile() const { return fileSink_ != nullptr; }

  private:
    std::shared_ptr<spdlog::sinks::sink> fileSink_;
};

// Control characters (C0, DEL, C1) and the Unicode line and paragraph separators written as
// backslash escapes; everything else unchanged.
std::string escapeControlCharacters(std::string_view text);

}  // namespace orv
