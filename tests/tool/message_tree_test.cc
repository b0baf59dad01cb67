// The .dbx message tree's marks: read where the tree validates, tied to the
// messages the scan found, and nothing believed of a tree that damage has
// touched. Forged folders (the folder writer records each message's flags)
// and the genuine sample.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "forge/forge.h"
#include "run/tree_marks.h"
#include "layout/dbx_layout.h"
#include "layout/dbx_message_tree.h"
#include "tabrix/recovery.h"

namespace {

using dbx_layout::FileHeader;
using dbx_layout::TreeNode;
using dbx_layout::TreeNodeEntry;
using tabrix_cli::MarksFromTree;
using tabrix_cli::TreeMarks;

std::uint32_t Get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

forge::Forged Forge(std::uint64_t seed, std::uint32_t messages, std::uint32_t deleted = 0) {
  forge::Options o;
  o.seed = seed;
  o.messages = messages;
  o.deleted = deleted;
  o.mix = forge::SizeMix::small;
  return forge::forge_in_memory(o);
}

TreeMarks FlagsOf(const std::string& bytes) {
  std::vector<unsigned char> copy(bytes.begin(), bytes.end());
  auto folder = tabrix::Folder::Open(tabrix::Source::FromBytes(std::move(copy)));
  EXPECT_TRUE(folder.ok()) << folder.status().words();
  return MarksFromTree(folder.value());
}

// Every live message gets exactly the marks its message-info object holds;
// deleted ones get none.
void ExpectManifestFlags(const forge::Forged& f, const TreeMarks& got) {
  std::size_t live = 0;
  for (const forge::Source& s : f.manifest.sources) {
    if (s.found < 0) continue;
    const auto it = got.by_index.find(static_cast<std::size_t>(s.found));
    if (s.state != forge::State::live) {
      EXPECT_EQ(it, got.by_index.end()) << "deleted message " << s.id << " got marks";
      continue;
    }
    ++live;
    ASSERT_NE(it, got.by_index.end()) << "message " << s.id << " has no marks";
    EXPECT_EQ(it->second.seen, (s.flags & dbx_layout::info::kRead) != 0) << s.id;
    EXPECT_EQ(it->second.answered, (s.flags & dbx_layout::info::kReplied) != 0) << s.id;
    EXPECT_EQ(it->second.flagged, (s.flags & dbx_layout::info::kFlagged) != 0) << s.id;
    EXPECT_EQ(it->second.forwarded, (s.flags & dbx_layout::info::kForwarded) != 0) << s.id;
  }
  EXPECT_EQ(got.by_index.size(), live);
  EXPECT_EQ(got.untied, 0u);
}

TEST(MessageTree, ForgedFoldersGiveEveryLiveMessageItsMarks) {
  struct Case {
    std::uint64_t seed;
    std::uint32_t messages, deleted;
  } cases[] = {
      {12, 5, 0},
      {3, 40, 6},     // one node; deleted messages are not in the tree
      {7, 120, 10},   // a root with children
      {9, 3000, 40},  // three levels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.messages));
    const forge::Forged f = Forge(c.seed, c.messages, c.deleted);
    const TreeMarks got = FlagsOf(f.bytes);
    ASSERT_TRUE(got.valid) << got.why;
    ExpectManifestFlags(f, got);
  }
}

// Each live message's object records its text's length (what the rejoin's
// veto compares); only live messages are in the tree.
TEST(MessageTree, ForgedFoldersRecordEveryLiveMessagesLength) {
  const forge::Forged f = Forge(7, 120, 10);
  auto read_at = [&f](std::uint64_t offset, void* out, std::size_t count) {
    if (offset > f.bytes.size() || count > f.bytes.size() - offset) return false;
    std::memcpy(out, f.bytes.data() + offset, count);
    return true;
  };
  const dbx_layout::TreeReading tree = dbx_layout::ReadMessageTree(read_at);
  ASSERT_TRUE(tree.valid) << tree.why;
  std::map<std::uint32_t, const dbx_layout::TreeMessage*> by_info;
  for (const dbx_layout::TreeMessage& t : tree.messages) by_info[t.info] = &t;
  std::size_t live = 0;
  for (const forge::Source& s : f.manifest.sources) {
    if (s.state != forge::State::live) continue;
    ++live;
    ASSERT_EQ(by_info.count(s.info), 1u) << s.id;
    const dbx_layout::TreeMessage& t = *by_info[s.info];
    EXPECT_TRUE(t.has_length) << s.id;
    EXPECT_EQ(t.length, s.length) << s.id;
    EXPECT_EQ(std::int64_t{t.first_block}, s.offset) << s.id;
  }
  EXPECT_EQ(tree.messages.size(), live);
}

TEST(MessageTree, ForgedMarksVary) {
  // The check above means something only when the marks differ.
  const forge::Forged f = Forge(7, 120, 10);
  const TreeMarks got = FlagsOf(f.bytes);
  std::size_t seen = 0, answered = 0, flagged = 0;
  for (const auto& [index, m] : got.by_index)
    seen += m.seen, answered += m.answered, flagged += m.flagged;
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, got.by_index.size());
  EXPECT_GT(answered, 0u);
  EXPECT_GT(flagged, 0u);
}

TEST(MessageTree, GenuineSampleTiesItsMessage) {
  auto folder = tabrix::Folder::Open(std::string(TABRIX_SAMPLES_DIR) + "/one-message.dbx");
  ASSERT_TRUE(folder.ok()) << folder.status().words();
  const TreeMarks got = MarksFromTree(folder.value());
  ASSERT_TRUE(got.valid) << got.why;
  ASSERT_EQ(got.by_index.size(), 1u);
  EXPECT_EQ(got.by_index.begin()->first, 0u);
  EXPECT_EQ(got.untied, 0u);
  // The client had read it; the sample was never replied to or flagged.
  EXPECT_TRUE(got.by_index.begin()->second.seen);
  EXPECT_FALSE(got.by_index.begin()->second.answered);
  EXPECT_FALSE(got.by_index.begin()->second.flagged);
}

// Damage to the tree: nothing of it is believed.
TEST(MessageTree, DamagedTreeGivesNoMarks) {
  const forge::Forged f = Forge(7, 120, 0);
  const std::uint32_t root = Get32(f.bytes, offsetof(FileHeader, root));
  const std::uint32_t child = Get32(f.bytes, root + offsetof(TreeNode, left_child));
  ASSERT_NE(child, 0u) << "the folder needs a tree of two levels";
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* why;  // part of the words
  } cases[] = {
      {"no root", [&](std::string& b) { Put32(b, offsetof(FileHeader, root), 0); }, "no root"},
      {"root elsewhere", [&](std::string& b) { Put32(b, offsetof(FileHeader, root), root + 4); },
       "does not name itself"},
      {"count off by one",
       [&](std::string& b) {
         Put32(b, offsetof(FileHeader, message_count),
               Get32(b, offsetof(FileHeader, message_count)) + 1);
       },
       "the header says"},
      {"child names another parent",
       [&](std::string& b) { Put32(b, child + offsetof(TreeNode, parent), child); },
       "another parent"},
      {"child's count wrong",
       [&](std::string& b) {
         Put32(b, root + offsetof(TreeNode, left_values),
               Get32(b, root + offsetof(TreeNode, left_values)) - 1);
       },
       "its parent says"},
      {"cycle: the child points back at the root",
       [&](std::string& b) {
         Put32(b, child + offsetof(TreeNode, left_child), root);
         Put32(b, child + offsetof(TreeNode, left_values), 1);
       },
       ""},
      {"too many entries", [&](std::string& b) { b[root + offsetof(TreeNode, entry_count)] = 52; },
       "too many"},
      {"zeroed node", [&](std::string& b) { std::memset(&b[child], 0, sizeof(TreeNode)); },
       "does not name itself"},
      {"not a message folder", [&](std::string& b) { b[offsetof(FileHeader, class_id)] ^= 1; },
       "not a message folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = f.bytes;
    c.damage(bytes);
    const TreeMarks got = FlagsOf(bytes);
    EXPECT_FALSE(got.valid);
    EXPECT_TRUE(got.by_index.empty());
    EXPECT_NE(got.why.find(c.why), std::string::npos) << got.why;
  }
}

// Damage to one message-info object: that message loses its marks, the
// others keep theirs.
TEST(MessageTree, DamagedInfoLosesOnlyItsOwnMarks) {
  const forge::Forged f = Forge(3, 40, 0);
  const forge::Source& victim = f.manifest.sources[5];
  const forge::Source& twin = f.manifest.sources[6];
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    std::size_t losers;
  } cases[] = {
      {"self wrong", [&](std::string& b) { Put32(b, victim.info, victim.info + 8); }, 1},
      {"length past a segment",
       [&](std::string& b) { Put32(b, victim.info + 4, dbx_layout::kVariableSegmentSize); }, 1},
      {"entries out of order",
       [&](std::string& b) {
         // Swap its first two entries.
         const std::uint32_t e0 = Get32(b, victim.info + 12), e1 = Get32(b, victim.info + 16);
         Put32(b, victim.info + 12, e1);
         Put32(b, victim.info + 16, e0);
       },
       1},
      {"two objects name one first block",
       [&](std::string& b) {
         // The twin's first block entry is direct or in its data area;
         // point the victim's tree entry at the twin's object instead.
         const std::uint32_t root = Get32(b, offsetof(FileHeader, root));
         for (unsigned i = 0; i < dbx_layout::kTreeNodeEntries; ++i) {
           const std::size_t at = root + offsetof(TreeNode, entries) + i * sizeof(TreeNodeEntry);
           if (Get32(b, at) == victim.info) Put32(b, at, twin.info);
         }
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = f.bytes;
    c.damage(bytes);
    const TreeMarks got = FlagsOf(bytes);
    ASSERT_TRUE(got.valid) << got.why;
    EXPECT_EQ(got.by_index.count(static_cast<std::size_t>(victim.found)), 0u);
    EXPECT_EQ(got.by_index.size(), f.manifest.sources.size() - c.losers);
  }
}

// A carved copy: every "self" is off, the header is gone; no marks.
TEST(MessageTree, CarvedCopyGivesNoMarks) {
  forge::Options o;
  o.seed = 4;
  o.messages = 20;
  o.mix = forge::SizeMix::small;
  o.carve_drop = 1000;
  const forge::Forged f = forge::forge_in_memory(o);
  const TreeMarks got = FlagsOf(f.bytes);
  EXPECT_FALSE(got.valid);
  EXPECT_TRUE(got.by_index.empty());
}

// A device that fails with a media error over one range of bytes.
class HoleDevice : public tabrix::Device {
 public:
  HoleDevice(std::string bytes, std::uint64_t hole) : bytes_(std::move(bytes)), hole_(hole) {}
  std::uint64_t Size() override { return bytes_.size(); }
  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count, std::size_t* got) override {
    const std::uint64_t sector = hole_ / 512 * 512;
    if (offset < sector + 512 && offset + count > sector) return ReadStatus::kMediaError;
    const std::size_t n =
        offset >= bytes_.size() ? 0 : std::min<std::size_t>(count, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, n);
    *got = n;
    return ReadStatus::kOk;
  }

 private:
  std::string bytes_;
  std::uint64_t hole_;
};

// An unreadable sector reads as zeros: no evidence of a tree, whatever the
// zeros might pass for.
TEST(MessageTree, UnreadableNodeGivesNoMarks) {
  const forge::Forged f = Forge(7, 120, 0);
  const std::uint32_t root = Get32(f.bytes, offsetof(FileHeader, root));
  auto folder = tabrix::Folder::Open(
      tabrix::Source::FromDevice(std::make_shared<HoleDevice>(f.bytes, root + 0x100)));
  ASSERT_TRUE(folder.ok()) << folder.status().words();
  const TreeMarks got = MarksFromTree(folder.value());
  EXPECT_FALSE(got.valid);
  EXPECT_NE(got.why.find("cannot be read"), std::string::npos) << got.why;
}

TEST(MessageTree, MbxFolderHasNoTree) {
  forge::Options o;
  o.kind = forge::Kind::mbx;
  o.messages = 4;
  const forge::Forged f = forge::forge_in_memory(o);
  const TreeMarks got = FlagsOf(f.bytes);
  EXPECT_FALSE(got.valid);
  EXPECT_TRUE(got.by_index.empty());
}

}  // namespace
