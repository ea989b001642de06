#pragma once

#include <chrono>
#include <functional>

namespace orv {

// The wall clock, injectable so that tests can set the time.
using Clock = std::function<std::chrono::system_clock::time_point()>;

inline Clock systemClock() {
    return [] { return std::chrono::system_clock::now(); };
}

}  // namespace orv
