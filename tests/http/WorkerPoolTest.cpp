#include "http/WorkerPool.hpp"

#include "helpers/LogCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orv {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it, counting who is inside.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++inside_;
        peak_ = std::max(peak_, inside_);
        // Wakes waitFor, which shares this condition variable with the blocked tasks; each waiter
        // rechecks its own condition.
        changed_.notify_all();
        // Waiting releases the mutex, so that further tasks can enter. As open_ is not reset,
        // later tasks pass straight through.
        changed_.wait(lock, [this] { return open_; });
        --inside_;
        ++passed_;
        changed_.notify_all();
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Liveness wait with a generous limit.
    bool waitFor(const std::function<bool(int inside, int passed)>& condition) {
        std::unique_lock lock(mutex_);
        // The condition runs with the mutex held, so it must not call the gate's own methods.
        return changed_.wait_for(lock, 60s, [&] { return condition(inside_, passed_); });
    }
    int peak() {
        const std::lock_guard lock(mutex_);
        return peak_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int inside_ = 0;
    int peak_ = 0;
    int passed_ = 0;
};

// Opens the gate when a test leaves early, so that the pool's destructor, which waits for the
// tasks at the gate, cannot hang the test after a failed assertion. Declared after the pool, so
// that it runs first.
class OpenOnExit {
  public:
    explicit OpenOnExit(Gate& gate) : gate_(gate) {}
    ~OpenOnExit() { gate_.open(); }
    OpenOnExit(const OpenOnExit&) = delete;
    OpenOnExit& operator=(const OpenOnExit&) = delete;

  private:
    Gate& gate_;
};

TEST(WorkerPool, RunsAtMostMaxThreadsAtOnceAndEveryTaskInTheEnd) {
    Gate gate;
    WorkerPool pool(2, 5);
    const OpenOnExit release(gate);
    EXPECT_EQ(pool.threadCount(), 2u);
    for (int i = 0; i < 12; ++i) {
        pool.submit([&] { gate.pass(); });
    }
    ASSERT_TRUE(gate.waitFor([](int inside, int) { return inside == 5; }));
    EXPECT_EQ(pool.threadCount(), 5u);
    gate.open();
    ASSERT_TRUE(gate.waitFor([](int, int passed) { return passed == 12; }));
    EXPECT_EQ(gate.peak(), 5);
}

TEST(WorkerPool, ExtraThreadsEndWhenIdleAndReadyThreadsStay) {
    // Everything the tasks use outlives the pool.
    Gate gate;
    Gate second;
    WorkerPool pool(1, 4, 20ms);
    const OpenOnExit release(gate);
    const OpenOnExit releaseSecond(second);
    for (int i = 0; i < 4; ++i) {
        pool.submit([&] { gate.pass(); });
    }
    ASSERT_TRUE(gate.waitFor([](int inside, int) { return inside == 4; }));
    gate.open();
    ASSERT_TRUE(gate.waitFor([](int, int passed) { return passed == 4; }));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pool.threadCount() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(pool.threadCount(), 1u);

    // The pool still serves, and grows again: three tasks are inside at once.
    for (int i = 0; i < 3; ++i) {
        pool.submit([&] { second.pass(); });
    }
    ASSERT_TRUE(second.waitFor([](int inside, int) { return inside == 3; }));
    second.open();
    ASSERT_TRUE(second.waitFor([](int, int passed) { return passed == 3; }));
}

TEST(WorkerPool, ATaskThatThrowsIsLoggedAndItsThreadServesOn) {
    const test::LogCapture capture;
    Gate gate;
    WorkerPool pool(1, 1);
    pool.submit([] { throw std::runtime_error("lost"); });
    pool.submit([] { throw 7; });
    pool.submit([&] { gate.pass(); });
    gate.open();
    ASSERT_TRUE(gate.waitFor([](int, int passed) { return passed == 1; }));
    EXPECT_EQ(pool.threadCount(), 1u);
    EXPECT_TRUE(
        capture.contains(spdlog::level::err, "A request ended on an unexpected failure: lost"));
    EXPECT_TRUE(capture.contains(spdlog::level::err, "A request ended on an unexpected failure"));
}

}  // namespace
}  // namespace orv
