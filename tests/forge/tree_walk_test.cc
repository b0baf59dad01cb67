// A forged .dbx read back as a client reads it: through the header, the
// message tree, the message-info objects and the block chains.
#include <gtest/gtest.h>

#include <set>

#include "dbx_reader.h"
#include "forge/forge.h"
#include "test_util.h"

namespace {

using forge_test::ReadLikeAClient;

// One shape of folder. A target_size other than 0 means that the number of messages is not known
// beforehand.
struct TreeCase {
  const char* name;
  std::uint32_t messages;
  std::uint32_t deleted;
  double fragmentation;
  forge::SizeMix mix;
  std::uint64_t target_size = 0;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class TreeWalk : public testing::TestWithParam<TreeCase> {};

// Relies on the client reader giving messages in the same order as the manifest's live sources, so
// the two lists are compared index by index.
TEST_P(TreeWalk, ClientFindsEveryLiveMessageWithItsFields) {
  const TreeCase& c = GetParam();
  forge::Options o;
  o.seed = 11;
  o.messages = c.messages;
  o.deleted = c.deleted;
  o.fragmentation = c.fragmentation;
  o.mix = c.mix;
  o.target_size = c.target_size;
  const forge::Forged f = forge::forge_in_memory(o);
  const forge_test::ClientFolder folder = ReadLikeAClient(f.bytes);

  std::vector<const forge::Source*> live;
  for (const auto& s : f.manifest.sources)
    if (s.state == forge::State::live) live.push_back(&s);
  // Deleted messages are part of the requested count: 400 with 25 deleted leaves 375 live.
  if (!c.target_size) {
    ASSERT_EQ(live.size(), c.messages - c.deleted);
  }
  bool indirect = false;
  ASSERT_EQ(folder.messages.size(), live.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    const forge::Source& s = *live[i];
    const forge_test::ClientMessage& m = folder.messages[i];
    SCOPED_TRACE("message " + std::to_string(s.id));
    EXPECT_EQ(m.info, s.info);
    EXPECT_EQ(m.Number(0x00), s.id);
    EXPECT_EQ(m.CString(0x08), s.subject);
    EXPECT_EQ(m.CString(0x0E), s.from_address);
    EXPECT_EQ(m.CString(0x0D), s.from_name.empty() ? s.from_address : s.from_name);
    EXPECT_EQ(m.Number(0x04), s.offset);
    // Notes whether at least one first-block position was too large to be stored directly in its
    // entry.
    indirect |= !m.values.at(0x04).direct;
    EXPECT_EQ(m.Number(0x11), s.length);
    EXPECT_EQ(forge_test::Sha256(m.text), s.sha256);
  }
  // Values of 24 bits and more are stored in the data area.
  EXPECT_EQ(indirect, f.bytes.size() > (16u << 20));
}

// Works out from the manifest which blocks were freed and compares them with the lists the reader
// followed, then checks the header's totals.
TEST_P(TreeWalk, FreeListsHoldExactlyWhatWasFreed) {
  const TreeCase& c = GetParam();
  forge::Options o;
  o.seed = 12;
  o.messages = c.messages;
  o.deleted = c.deleted;
  o.fragmentation = c.fragmentation;
  o.mix = c.mix;
  o.target_size = c.target_size;
  const forge::Forged f = forge::forge_in_memory(o);
  const forge_test::ClientFolder folder = ReadLikeAClient(f.bytes);

  std::set<std::uint32_t> freed;
  for (const auto& b : f.manifest.layout.blocks)
    if (f.manifest.sources[b.owner - 1].state != forge::State::live) freed.insert(b.position);
  EXPECT_EQ(std::set<std::uint32_t>(folder.free_blocks.begin(), folder.free_blocks.end()), freed);
  // The set above drops duplicates, so the plain count is compared as well.
  EXPECT_EQ(folder.free_blocks.size(), freed.size()) << "a block is on the list twice";

  // Blocks count 528 bytes and tree nodes 636, so ten blocks and one node give 5916. Freed objects
  // vary in size and are added below, each list by its own total.
  std::uint64_t reusable = 0x210 * folder.free_blocks.size() + 0x27C * folder.free_nodes.size();
  std::size_t freed_objects = 0;
  for (const auto& [total, list] : folder.free_objects) {
    reusable += std::uint64_t{total} * list.size();
    freed_objects += list.size();
  }
  EXPECT_EQ(forge_test::Le32(f.bytes, 0x58), reusable);
  // One freed object for each deletion is expected only without fragmentation; otherwise just
  // their bytes are checked, through the sum above.
  if (c.fragmentation == 0) {
    EXPECT_EQ(freed_objects, c.deleted);
  }
  EXPECT_EQ(forge_test::Le32(f.bytes, 0x7C), f.manifest.damage.used_size);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, TreeWalk,
    testing::Values(TreeCase{"OneLeaf", 20, 0, 0, forge::SizeMix::mixed},
                    TreeCase{"TwoLevelsWithDeletions", 400, 25, 0, forge::SizeMix::small},
                    TreeCase{"ThreeLevelsFragmented", 2900, 40, 0.2, forge::SizeMix::small},
                    TreeCase{"PastSixteenMebibytes", 0, 3, 0.1, forge::SizeMix::large, 20u << 20}),
    [](const testing::TestParamInfo<TreeCase>& i) { return i.param.name; });

}  // namespace
