#include "http/ConnectionTable.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

// A connection that notes being told to make room and, like a real one, leaves when it ends.
class Connection final : public ConnectionTable::Member {
  public:
    explicit Connection(ConnectionTable& table) : table_(table) {}
    ~Connection() override { table_.leave(*this); }
    void evict() override { ++evictions; }

    int evictions = 0;

  private:
    ConnectionTable& table_;
};

TEST(ConnectionTable, AtTheBoundTheLongestIdleGivesWayAndBusyOnesStay) {
    ConnectionTable table(3);
    std::vector<std::shared_ptr<Connection>> open;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(table.admit());
        open.push_back(std::make_shared<Connection>(table));
    }
    table.idle(open[1]);
    table.idle(open[0]);
    table.idle(open[1]);  // idle again after a request: now the most recent
    table.idle(open[2]);
    table.busy(*open[2]);

    EXPECT_TRUE(table.admit());
    EXPECT_EQ(open[0]->evictions, 1);
    EXPECT_EQ(open[1]->evictions, 0);
    EXPECT_EQ(table.size(), 4u);  // until the evicted connection has ended
    open.erase(open.begin());
    open.push_back(std::make_shared<Connection>(table));
    EXPECT_EQ(table.size(), 3u);

    EXPECT_TRUE(table.admit());
    EXPECT_EQ(open[0]->evictions, 1);
    open.erase(open.begin());
    open.push_back(std::make_shared<Connection>(table));

    // Nobody waits: the newcomer is refused, and an ended connection makes room again.
    EXPECT_FALSE(table.admit());
    open.pop_back();
    EXPECT_TRUE(table.admit());
    table.cancelAdmission();
    EXPECT_EQ(table.size(), 2u);
}

}  // namespace
}  // namespace orv
