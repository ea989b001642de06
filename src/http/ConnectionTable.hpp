#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace orv {

// The open connections of one server, bounded in number. A connection that waits for its next
// request is listed as idle; at the bound a new connection takes the place of the one that has
// waited longest, so that held connections cannot lock ordinary clients out.
class ConnectionTable {
  public:
    // What the table knows of a connection.
    class Member {
      public:
        virtual ~Member() = default;

        // Ends the connection to make room; called from any thread.
        virtual void evict() = 0;

      private:
        friend class ConnectionTable;
        std::list<std::weak_ptr<Member>>::iterator idleEntry_;
        bool listed_ = false;
    };

    explicit ConnectionTable(std::size_t maxConnections) : maxConnections_(maxConnections) {}
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // Counts a new connection in: true below the bound, or when the longest idle connection
    // was told to make room; false when every connection is busy.
    bool admit();

    // A connection that ends; every admitted one leaves exactly once.
    void leave(Member& member);
    // An admitted connection that could not be set up.
    void cancelAdmission();

    void idle(const std::shared_ptr<Member>& member);
    void busy(Member& member);

    std::size_t size() const;

  private:
    void unlist(Member& member);

    const std::size_t maxConnections_;
    mutable std::mutex mutex_;
    std::size_t count_ = 0;
    // Longest idle first.
    std::list<std::weak_ptr<Member>> idle_;
};

}  // namespace orv
