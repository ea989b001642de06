/*
 * Registers a log sink for the lifetime of a LogCapture and keeps a copy of each message that
 * reaches it. The base sink and the readers lock the same mutex, and readers get copies, so a test
 * can query while other threads log.
 */
#include "helpers/LogCapture.hpp"

#include "support/Logging.hpp"

#include <algorithm>

namespace orv::test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<LogLine> snapshot() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    void reset() {
        const std::lock_guard lock(mutex_);
        lines_.clear();
    }

  protected:
    // The base class calls this with mutex_ held, so it must not lock again. The strings are
    // copied because the message only views its text.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                          std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}

  private:
    std::vector<LogLine> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    addLogSink(sink_);
}

LogCapture::~LogCapture() {
    removeLogSink(sink_);
}

std::vector<LogLine> LogCapture::lines() const {
    return sink_->snapshot();
}

std::vector<std::string> LogCapture::messages(const std::string& logger) const {
    std::vector<std::string> result;
    for (const auto& line : lines()) {
        if (line.logger == logger) {
            result.push_back(line.message);
        }
    }
    return result;
}

bool LogCapture::contains(spdlog::level::level_enum level, const std::string& message) const {
    // Both iterators must come from one snapshot, as each lines() call returns a new vector.
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const LogLine& line) {
        return line.level == level && line.message == message;
    });
}

void LogCapture::clear() {
    sink_->reset();
}

}  // namespace orv::test
