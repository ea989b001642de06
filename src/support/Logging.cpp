/*
 * Hands out named loggers that all write through one distributing sink. A name that spdlog does
 * not know yet gets a new logger; later requests return that same object, so the level chosen
 * first stays. Adding or removing an output changes only the shared sink, so loggers already
 * handed out follow at once.
 */
#include "support/Logging.hpp"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace orv {
namespace {

std::shared_ptr<spdlog::sinks::dist_sink_mt> sharedSinks() {
    static const auto sinks = [] {
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
        auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        console->set_pattern("%Y-%m-%d %H:%M:%S.%e %l [orv-signing-utility] %n : %v");
        dist->add_sink(console);
        return dist;
    }();
    return sinks;
}

std::shared_ptr<spdlog::logger> namedLogger(std::string_view name,
                                            spdlog::level::level_enum level) {
    static std::mutex mutex;
    // Lookup and registration form one step under the lock; otherwise two threads could both miss
    // the name, and spdlog throws when a name is registered twice.
    const std::lock_guard lock(mutex);
    const std::string key(name);
    if (auto existing = spdlog::get(key)) {
        return existing;
    }
    auto logger = std::make_shared<spdlog::logger>(key, sharedSinks());
    logger->set_level(level);
    logger->flush_on(spdlog::level::info);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace

std::shared_ptr<spdlog::logger> componentLogger(std::string_view className) {
    return namedLogger(className, spdlog::level::info);
}

std::shared_ptr<spdlog::logger> foreignLogger(std::string_view name) {
    return namedLogger(name, spdlog::level::warn);
}

void addLogSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    sharedSinks()->add_sink(std::move(sink));
}

void removeLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    sharedSinks()->remove_sink(sink);
}

}  // namespace orv
