#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string_view>

namespace orv {

// The loggers of the service's own components: one per class, named after the class, at INFO.
// Every logger writes to the process's shared sinks (the console from the start, the service
// log file once the start-up adds it).
std::shared_ptr<spdlog::logger> componentLogger(std::string_view className);

// A logger for anything that is not one of the service's components (library messages),
// at WARN.
std::shared_ptr<spdlog::logger> foreignLogger(std::string_view name);

// Adds or removes an output that every logger, existing and future, writes to.
void addLogSink(std::shared_ptr<spdlog::sinks::sink> sink);
void removeLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace orv
