#include "http/WorkerPool.hpp"

#include "support/Logging.hpp"

namespace orv {

WorkerPool::WorkerPool(std::size_t readyThreads, std::size_t maxThreads,
                       std::chrono::milliseconds idleLifetime)
    : readyThreads_(readyThreads),
      maxThreads_(std::max(maxThreads, readyThreads)),
      idleLifetime_(idleLifetime),
      log_(foreignLogger("HttpServer")) {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < readyThreads_; ++i) {
        startThread();
    }
}

WorkerPool::~WorkerPool() {
    Threads threads;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        // Taken out so that the joins run without the lock, which the threads need to leave work.
        threads.swap(threads_);
        retired_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
}

void WorkerPool::submit(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        joinRetired();
        tasks_.push_back(std::move(task));
        // A notified thread counts as idle until it wakes, and its task is still queued, so
        // comparing both numbers stays right: two idle threads and three queued tasks start
        // another.
        if (tasks_.size() > idle_ && threads_.size() < maxThreads_) {
            startThread();
        }
    }
    wake_.notify_one();
}

std::size_t WorkerPool::threadCount() const {
    const std::lock_guard lock(mutex_);
    return threads_.size() - retired_.size();
}

// Called with the lock held.
void WorkerPool::startThread() {
    threads_.emplace_back();
    // List iterators survive changes to other nodes, so each thread can keep its own.
    const auto self = std::prev(threads_.end());
    *self = std::thread([this, self] { work(self); });
}

// Called with the lock held. A retired thread has left its loop and only returns.
void WorkerPool::joinRetired() {
    for (const auto& thread : retired_) {
        thread->join();
        threads_.erase(thread);
    }
    retired_.clear();
}

// A task that fails ends its own request only (what it holds is released with it); the thread
// stays for the next one.
void WorkerPool::runGuarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& failure) {
        log_->error("A request ended on an unexpected failure: {}", failure.what());
    } catch (...) {
        log_->error("A request ended on an unexpected failure");
    }
}

void WorkerPool::work(Threads::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken =
            wake_.wait_for(lock, idleLifetime_, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (stopping_) {
            return;
        }
        if (!woken) {
            if (threads_.size() - retired_.size() > readyThreads_) {
                retired_.push_back(self);
                return;
            }
            continue;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        runGuarded(task);
        task = nullptr;
        lock.lock();
    }
}

}  // namespace orv
