#include "run/store_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tabrix_cli {
namespace {

TEST(SafeName, MakesANameFromTheStoreSafeAsOneFileName) {
  const struct {
    std::string name;
    const char* safe;
  } cases[] = {
      {"Inbox", "Inbox"},
      {"Gel\xC3\xB6schte Objekte", "Gel\xC3\xB6schte Objekte"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..", "folder"},
      {".hidden", "hidden"},
      {"", "folder"},
      {"a\x1B[2Jb\x7F", "a_[2Jb_"},
      {"a\xC2\x9B"
       "b",
       "a__b"},
      {"bad\xFFutf8", "bad_utf8"},
      {"back\\slash", "back_slash"},
      {std::string(300, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    const std::string safe = SafeName(c.name);
    if (c.safe != nullptr) {
      EXPECT_EQ(safe, c.safe) << c.name;
    }
    EXPECT_LE(safe.size(), 100u);
    EXPECT_EQ(safe.find('/'), std::string::npos);
  }
}

class DiscoverStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tabrix-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0); }
  void File(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
  }
  static std::string DbxHead(unsigned char class_byte) {
    std::string head = "\xCF\xAD\x12\xFE";
    head += static_cast<char>(class_byte);
    head += std::string(40, '\0');
    return head;
  }
  std::string root_;
};

TEST_F(DiscoverStoreTest, NamesEveryFileOfTheDirectoryAsAFolderOrAsHoldingNoMail) {
  File("Inbox.dbx", DbxHead(0xC5));
  File("Folders.dbx", DbxHead(0xC6));
  File("Lost header.DBX", std::string(64, 'x'));  // no signature: maybe a damaged folder
  File("Old.mbx", "JMF6");
  File("Old.idx", "x");
  File("notes.txt", "x");
  ASSERT_EQ(::mkdir((root_ + "/News").c_str(), 0777), 0);
  File("News/comp.lang.dbx", DbxHead(0xC5));
  ASSERT_EQ(::symlink("/etc/passwd", (root_ + "/link.dbx").c_str()), 0);

  const Store store = DiscoverStore({root_}, false);
  ASSERT_EQ(store.folders.size(), 3u);
  EXPECT_EQ(store.folders[0].name, "Inbox");
  EXPECT_EQ(store.folders[1].name, "Lost header");
  EXPECT_EQ(store.folders[2].name, "Old");
  EXPECT_EQ(store.folders[2].kind, tabrix::FolderKind::kMbx);
  EXPECT_EQ(store.folders[0].path, root_ + "/Inbox.dbx");
  ASSERT_EQ(store.others.size(), 5u);
  for (const StoreOther& other : store.others) {
    EXPECT_FALSE(other.why.empty()) << other.path;
  }
  const auto why = [&](const std::string& name) {
    for (const StoreOther& other : store.others) {
      if (other.path == root_ + "/" + name) return other.why;
    }
    return std::string("(not named)");
  };
  EXPECT_NE(why("Folders.dbx").find("list of folders"), std::string::npos);
  EXPECT_NE(why("News").find("--recursive"), std::string::npos);
  EXPECT_NE(why("link.dbx").find("symbolic link"), std::string::npos);
  EXPECT_NE(why("Old.idx").find("holds no mail"), std::string::npos);
  EXPECT_NE(why("notes.txt").find("holds no mail"), std::string::npos);
  EXPECT_TRUE(store.errors.empty());

  const Store deep = DiscoverStore({root_}, true);
  ASSERT_EQ(deep.folders.size(), 4u);
  EXPECT_EQ(deep.folders[3].name, "News.comp.lang");
}

TEST_F(DiscoverStoreTest, TakesFilesNamedDirectlyAndKeepsOutputNamesApart) {
  ASSERT_EQ(::mkdir((root_ + "/a").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((root_ + "/b").c_str(), 0777), 0);
  File("a/Inbox.dbx", DbxHead(0xC5));
  File("b/inbox.dbx", DbxHead(0xC5));
  File("b/any name", "");
  const Store store = DiscoverStore(
      {root_ + "/a", root_ + "/b/inbox.dbx", root_ + "/b/any name", root_ + "/none"}, false);
  ASSERT_EQ(store.folders.size(), 4u);
  EXPECT_EQ(store.folders[0].name, "Inbox");
  EXPECT_EQ(store.folders[1].name, "inbox (2)");  // names differing in case only collide
  EXPECT_EQ(store.folders[2].name, "any name");
  EXPECT_EQ(MboxNameOf(store.folders[1]), "inbox (2).mbox");
}

}  // namespace
}  // namespace tabrix_cli
