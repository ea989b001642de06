#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace spdlog {
class logger;
}  // namespace spdlog

namespace orv {

// Runs tasks on at most maxThreads threads at once; readyThreads are started at once and kept,
// further threads are started when every thread is busy and end after idleLifetime without
// work. Tasks beyond maxThreads wait in order.
class WorkerPool {
  public:
    WorkerPool(std::size_t readyThreads, std::size_t maxThreads,
               std::chrono::milliseconds idleLifetime = std::chrono::seconds(60));
    // Lets running tasks finish, drops waiting ones and joins every thread.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);

    std::size_t threadCount() const;

  private:
    using Threads = std::list<std::thread>;

    void startThread();
    void work(Threads::iterator self);
    void joinRetired();
    void runGuarded(const std::function<void()>& task);

    const std::size_t readyThreads_;
    const std::size_t maxThreads_;
    const std::chrono::milliseconds idleLifetime_;
    const std::shared_ptr<spdlog::logger> log_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    Threads threads_;
    std::vector<Threads::iterator> retired_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace orv
