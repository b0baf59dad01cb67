// The same seed gives the same folder, in memory and on disk; another seed
// gives another; damage options leave the messages where they were.
#include <gtest/gtest.h>

#include "forge/forge.h"
#include "support/temp_files.h"
#include "test_util.h"

namespace {

// One set of options for all the tests here, with every kind of damage switched on. Fragmentation
// is set for .dbx alone. DamageLeavesMessagesAndLayoutAlone relies on the value of carve_junk.
forge::Options Damaged(forge::Kind kind) {
  forge::Options o;
  o.kind = kind;
  o.seed = 77;
  o.messages = 30;
  o.deleted = 4;
  o.fragmentation = kind == forge::Kind::dbx ? 0.3 : 0;
  o.marker_in_text = 2;
  o.zero_sectors = 3;
  o.garbage_sectors = 2;
  o.unreadable = 2;
  o.truncate = 700;
  o.carve_junk = 333;
  return o;
}

class Determinism : public testing::TestWithParam<forge::Kind> {};

TEST_P(Determinism, SameSeedGivesSameBytesAndManifest) {
  const forge::Forged a = forge::forge_in_memory(Damaged(GetParam()));
  const forge::Forged b = forge::forge_in_memory(Damaged(GetParam()));
  // Compared inside EXPECT_TRUE so that a failure does not print two whole folders, as EXPECT_EQ
  // would.
  EXPECT_TRUE(a.bytes == b.bytes);
  EXPECT_EQ(forge::manifest_json(a.manifest), forge::manifest_json(b.manifest));
}

TEST_P(Determinism, FileAndMemoryGiveSameBytes) {
  const testing_support::TempDir dir;
  const std::string path = dir.path() + "/folder";
  const forge::Manifest m = forge::write_folder(Damaged(GetParam()), path);
  const forge::Forged mem = forge::forge_in_memory(Damaged(GetParam()));
  EXPECT_TRUE(forge_test::ReadFile(path) == mem.bytes);
  // The manifest is expected beside the folder, under the folder's path with .json added.
  EXPECT_EQ(forge_test::ReadFile(path + ".json"), forge::manifest_json(mem.manifest));
  EXPECT_EQ(m.file_size, mem.bytes.size());
}

TEST_P(Determinism, AnotherSeedGivesAnotherFolder) {
  forge::Options o = Damaged(GetParam());
  const forge::Forged a = forge::forge_in_memory(o);
  o.seed += 1;
  const forge::Forged b = forge::forge_in_memory(o);
  EXPECT_FALSE(a.bytes == b.bytes);
  // at() throws when there are no sources, which fails the test instead of reading past an empty
  // vector.
  EXPECT_NE(a.manifest.sources.at(0).sha256, b.manifest.sources.at(0).sha256);
}

TEST_P(Determinism, DamageLeavesMessagesAndLayoutAlone) {
  forge::Options plain = Damaged(GetParam());
  // Clears just the damage applied to a finished folder. Deleted messages, fragmentation and
  // markers in the text stay, since they shape the layout that both folders must share.
  plain.zero_sectors = plain.garbage_sectors = plain.unreadable = 0;
  plain.truncate = 0;
  plain.carve_junk = 0;
  const forge::Forged a = forge::forge_in_memory(plain);
  const forge::Forged b = forge::forge_in_memory(Damaged(GetParam()));
  ASSERT_EQ(a.manifest.sources.size(), b.manifest.sources.size());
  for (std::size_t i = 0; i < a.manifest.sources.size(); ++i) {
    EXPECT_EQ(a.manifest.sources[i].sha256, b.manifest.sources[i].sha256);
    // The 333 bytes of carve_junk come before the folder and move every message by that amount; a
    // message at 1000 in the plain folder is at 1333 here. Change both numbers together.
    EXPECT_EQ(a.manifest.sources[i].offset + 333, b.manifest.sources[i].offset);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Determinism, testing::Values(forge::Kind::dbx, forge::Kind::mbx),
                         [](const testing::TestParamInfo<forge::Kind>& i) {
                           return i.param == forge::Kind::dbx ? "Dbx" : "Mbx";
                         });

}  // namespace
