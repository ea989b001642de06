/*
 * Keeps the count of admitted connections and the list of idle ones under one mutex. idle appends
 * and admit searches from the front, which finds the longest wait first. listed_ guards
 * idleEntry_, so busy and leave may be called for an unlisted member.
 */
#include "http/ConnectionTable.hpp"

namespace orv {

bool ConnectionTable::admit() {
    std::shared_ptr<Member> evicted;
    {
        const std::lock_guard lock(mutex_);
        if (count_ >= maxConnections_) {
            // An entry whose connection is already ending is skipped: it leaves on its own.
            for (const auto& entry : idle_) {
                evicted = entry.lock();
                if (evicted) {
                    unlist(*evicted);
                    break;
                }
            }
        }
        if (count_ >= maxConnections_ && !evicted) {
            return false;
        }
        // After an eviction the count passes the bound until the evicted member leaves: 2 of 2
        // becomes 3, then 2 again.
        ++count_;
    }
    // Done without the lock: dropping the last reference here can run a destructor that calls
    // leave, which takes the same mutex.
    if (evicted) {
        evicted->evict();
    }
    return true;
}

void ConnectionTable::leave(Member& member) {
    const std::lock_guard lock(mutex_);
    unlist(member);
    --count_;
}

void ConnectionTable::cancelAdmission() {
    const std::lock_guard lock(mutex_);
    --count_;
}

void ConnectionTable::idle(const std::shared_ptr<Member>& member) {
    const std::lock_guard lock(mutex_);
    unlist(*member);
    member->idleEntry_ = idle_.insert(idle_.end(), member);
    member->listed_ = true;
}

void ConnectionTable::busy(Member& member) {
    const std::lock_guard lock(mutex_);
    unlist(member);
}

std::size_t ConnectionTable::size() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

// Called with the lock held.
void ConnectionTable::unlist(Member& member) {
    if (member.listed_) {
        idle_.erase(member.idleEntry_);
        member.listed_ = false;
    }
}

}  // namespace orv
