#include <gtest/gtest.h>

#include <vector>

#include "dbx/block_index.h"
#include "dbx/node_pool.h"
#include "support/internals_view.h"

namespace {

using tabrix::NodePool;

const tabrix::PoolSizeClass& ClassOf(const NodePool& pool, std::uint32_t size) {
  for (const auto& c : tabrix::NodePoolInspection::Classes(pool)) {
    if (c.slot_size == size) return c;
  }
  static tabrix::PoolSizeClass none;
  return none;
}

TEST(NodePoolTest, SlotsPerChunkCoverAtLeastFourKilobytes) {
  struct Case {
    std::uint32_t size, slots;
  } cases[] = {{1, 4096}, {12, 342}, {24, 171}, {44, 94}, {4096, 1}, {5000, 1}};
  for (const Case& c : cases) EXPECT_EQ(NodePool::SlotsPerChunk(c.size), c.slots) << c.size;
}

TEST(NodePoolTest, NewestChunkFirstAndAscendingSlots) {
  NodePool pool;
  auto* first = static_cast<unsigned char*>(pool.Allocate(44));
  EXPECT_EQ(ClassOf(pool, 44).free_slots, 93u);
  for (int i = 1; i < 94; ++i) {
    EXPECT_EQ(static_cast<unsigned char*>(pool.Allocate(44)), first + 44 * i);
  }
  auto* second = static_cast<unsigned char*>(pool.Allocate(44));  // the 95th
  EXPECT_EQ(ClassOf(pool, 44).chunks.size(), 2u);
  EXPECT_EQ(ClassOf(pool, 44).chunks.front().block, second);
  EXPECT_EQ(static_cast<unsigned char*>(pool.Allocate(44)), second + 44);  // the 96th
}

TEST(NodePoolTest, FreedSlotIsReusedFromTheNewestChunk) {
  NodePool pool;
  std::vector<unsigned char*> old_chunk, slots;
  for (int i = 0; i < 94; ++i) old_chunk.push_back(static_cast<unsigned char*>(pool.Allocate(44)));
  for (int i = 0; i < 10; ++i) slots.push_back(static_cast<unsigned char*>(pool.Allocate(44)));
  pool.Free(slots[5], 44);
  EXPECT_EQ(pool.Allocate(44), slots[5]);
  // A slot freed in the older chunk does not change where the next one comes from.
  pool.Free(old_chunk[3], 44);
  EXPECT_EQ(pool.Allocate(44), slots[9] + 44);
}

TEST(NodePoolTest, EmptiedChunkGoesBackAtOnce) {
  NodePool pool;
  void* only = pool.Allocate(100);
  pool.Free(only, 100);
  EXPECT_TRUE(ClassOf(pool, 100).chunks.empty());
  EXPECT_EQ(ClassOf(pool, 100).free_slots, 0u);
  pool.Allocate(100);
  EXPECT_EQ(ClassOf(pool, 100).chunks.size(), 1u);
}

TEST(NodePoolTest, UnknownSizeOrAddressIsIgnored) {
  NodePool pool;
  void* slot = pool.Allocate(44);
  int outside = 0;
  pool.Free(slot, 45);
  pool.Free(&outside, 44);
  EXPECT_EQ(ClassOf(pool, 44).free_slots, 93u);
  pool.Free(slot, 44);
  pool.Free(slot, 44);  // twice: no effect the second time
  EXPECT_TRUE(ClassOf(pool, 44).chunks.empty());
}

TEST(NodePoolTest, NewClassGoesToTheFront) {
  NodePool pool;
  pool.Allocate(44);
  pool.Allocate(12);
  ASSERT_EQ(tabrix::NodePoolInspection::Classes(pool).size(), 2u);
  EXPECT_EQ(tabrix::NodePoolInspection::Classes(pool).front().slot_size, 12u);
  EXPECT_EQ(tabrix::NodePoolInspection::Classes(pool).front().slots_per_chunk, 342u);
}

TEST(DbxBlockIndexTest, SegmentsComeFromThePoolAndKeepTheirRecords) {
  tabrix::DbxBlockIndex index;
  // Positions past 4 GiB, and the header fields and flags kept apart.
  const std::uint64_t base = std::uint64_t{5} << 30;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    index.Add({i * 528, i * 528 + 7, i + 1, static_cast<std::uint16_t>(1 + i % 512), i % 3 == 0,
               false});
  }
  index.MarkPredecessor(3);
  index.Add({base, 1, 2, 528, true, false});
  EXPECT_EQ(index.position(5000), base);
  EXPECT_TRUE(index.freed(5000));
  EXPECT_EQ(index.used(5000), 528u);
  EXPECT_TRUE(index.has_predecessor(3));
  EXPECT_EQ(index.position(3), 3u * 528);
  EXPECT_TRUE(index.freed(3));
  EXPECT_FALSE(index.freed(4));
  EXPECT_FALSE(index.has_predecessor(4));
  EXPECT_EQ(index.used(4999), 1u + 4999 % 512);
  EXPECT_EQ(index.own(4999), 4999u * 528 + 7);
  EXPECT_EQ(index.next(4999), 5000u);
  ASSERT_EQ(tabrix::NodePoolInspection::Classes(tabrix::NodePoolInspection::Pool(index)).size(), 1u);
  const auto& c = tabrix::NodePoolInspection::Classes(tabrix::NodePoolInspection::Pool(index)).front();
  EXPECT_EQ(c.chunks.size(), (5001 + tabrix::DbxBlockIndex::kPerSegment - 1) /
                                 tabrix::DbxBlockIndex::kPerSegment);
  EXPECT_EQ(index.Find(4999 * 528), 4999u);
  EXPECT_EQ(index.FindAfter(4998, 4999 * 528), 4999u);
  EXPECT_EQ(index.FindAfter(10, 4999 * 528), 4999u);
  EXPECT_EQ(index.Find(0), 0u);
  EXPECT_EQ(index.Find(527), tabrix::DbxBlockIndex::kNotFound);
  EXPECT_EQ(index.Find(5000 * 528), tabrix::DbxBlockIndex::kNotFound);
  EXPECT_EQ(index.Find(base), 5000u);
}

TEST(DbxBlockIndexTest, SamePositionReplaces) {
  tabrix::DbxBlockIndex index;
  index.Add({100, 100, 0, 1, false, false});
  index.Add({100, 100, 7, 1, false, false});
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.next(0), 7u);
}

}  // namespace
