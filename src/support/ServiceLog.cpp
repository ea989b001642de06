#include "support/ServiceLog.hpp"

#include "support/Logging.hpp"

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <algorithm>

namespace orv {
namespace {

// The bytes with which every escaped character begins.
bool mayNeedEscaping(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || byte == 0xC2 || byte == 0xE2;
}

// Formats like its pattern, with the message text escaped.
class EscapingFormatter final : public spdlog::formatter {
  public:
    explicit EscapingFormatter(std::unique_ptr<spdlog::formatter> inner)
        : inner_(std::move(inner)) {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        const std::string_view payload(msg.payload.data(), msg.payload.size());
        if (std::none_of(payload.begin(), payload.end(), mayNeedEscaping)) {
            inner_->format(msg, dest);
            return;
        }
        const auto escaped = escapeControlCharacters(payload);
        // The payload of a log_msg is only a view, so escaped must live until the inner formatter
        // is done.
        spdlog::details::log_msg copy = msg;
        copy.payload = escaped;
        inner_->format(copy, dest);
    }

    // spdlog clones a formatter to give several sinks their own, so the clone is wrapped again;
    // otherwise the escaping would be lost.
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<EscapingFormatter>(inner_->clone());
    }

  private:
    std::unique_ptr<spdlog::formatter> inner_;
};

std::unique_ptr<spdlog::formatter> lineFormatter(std::string_view applicationName,
                                                 std::string eol) {
    std::string name;
    for (const char c : applicationName) {
        // A percent sign starts a pattern flag, so it is doubled to print as itself.
        name += c == '%' ? "%%" : std::string(1, c);
    }
    return std::make_unique<EscapingFormatter>(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%d %H:%M:%S.%e %l [" + name + "] [%t] %n : %v", spdlog::pattern_time_type::local,
        std::move(eol)));
}

}  // namespace

std::string escapeControlCharacters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Zero past the end matches no sequence, so a cut-off one is copied as it is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const auto after = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += fmt::format("\\x{:02X}", byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escaped += fmt::format("\\u{:04X}", next);
            ++i;
        } else if (byte == 0xE2 && next == 0x80 && (after == 0xA8 || after == 0xA9)) {
            escaped += fmt::format("\\u{:04X}", 0x2000 + (after - 0x80));
            i += 2;
        } else {
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

ServiceLog::ServiceLog(const std::filesystem::path& file, std::string_view applicationName) {
    // The loggers share their outputs; setting the formatter through one of them sets it for
    // the console and every output there is.
    const auto log = foreignLogger("ServiceLog");
    log->set_formatter(lineFormatter(applicationName, "\n"));
    try {
        if (file.has_parent_path()) {
            std::filesystem::create_directories(file.parent_path());
        }
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            file.string(), kRotationBytes, kRotatedFiles);
        sink->set_formatter(lineFormatter(applicationName, "\r\n"));
        addLogSink(sink);
        fileSink_ = std::move(sink);
    } catch (const std::exception& failure) {
        log->warn("The service log {} cannot be written, the console alone carries the log: {}",
                  file.string(), failure.what());
    }
}

ServiceLog::~ServiceLog() {
    if (fileSink_) {
        removeLogSink(fileSink_);
    }
}

}  // namespace orv
