#pragma once

#include <spdlog/common.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

struct LogLine {
    std::string logger;
    spdlog::level::level_enum level;
    std::string message;
};

// Collects every log line written while it lives.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Messages of one logger, in order.
    std::vector<std::string> messages(const std::string& logger) const;
    bool contains(spdlog::level::level_enum level, const std::string& message) const;
    void clear();

  private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace orv::test
