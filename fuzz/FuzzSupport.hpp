#pragma once

#include <spdlog/spdlog.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orv::fuzz {

// Logging costs more than most inputs and floods the run's output. Called with every input,
// so that loggers made on the way are quietened too.
inline void quietLogs() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) {
        logger->set_level(spdlog::level::off);
    });
}

// A property of the code under test that an input broke: ends the run like a sanitizer finding.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A directory of this process's own, removed when the process exits normally.
inline const std::filesystem::path& processDirectory() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            broken("cannot create a temporary directory");
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(processDirectory(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}  // namespace orv::fuzz
