/*
 * Checks how store paths become a list of mail folders with output names, plus a list of other
 * entries with the reason each was passed over. The fixture gives each test its own temporary
 * directory, which the test fills with small files whose first bytes imitate folder files.
 * DiscoverStore then runs on real paths, with or without recursion, and the tests compare names,
 * order and reasons. SafeName is tested apart from that, on plain strings.
 */
#include "run/store_discovery.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tabrix_cli {
namespace {

// Leading dots go first, then unfit bytes turn into "_" one by one: "../../etc/passwd" loses "..",
// and its slashes become "_", giving "_.._etc_passwd". The two-byte control C2 9B gives two
// underscores. A name with nothing left, like "..", becomes "folder".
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
    // The 300-byte name has no exact expectation; it is there for the length limit below.
    if (c.safe != nullptr) {
      EXPECT_EQ(safe, c.safe) << c.name;
    }
    EXPECT_LE(safe.size(), 100u);
    EXPECT_EQ(safe.find('/'), std::string::npos);
  }
}

class DiscoverStoreTest : public ::testing::Test {
 protected:
  testing_support::TempDir temp_;
  // Must stay declared after temp_: members are initialised in declaration order, and this one
  // reads temp_.path().
  const std::string root_ = temp_.path();
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before DiscoverStore looks. A subdirectory in the name must have been made first.
  void File(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
  }
  // Gives 45 bytes: four of signature, the class byte, 40 zeros. The tests expect 0xC5 to be taken
  // as a mail folder and 0xC6 as the list of folders.
  static std::string DbxHead(unsigned char class_byte) {
    std::string head = "\xCF\xAD\x12\xFE";
    head += static_cast<char>(class_byte);
    head += std::string(40, '\0');
    return head;
  }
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
  // The top level has eight entries, and each must land in one list: three folders here, five
  // others below. The file inside "News" is not counted, since the directory stands for it.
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
    // Contains none of the phrases searched for below, so an entry missing from the list fails its
    // check. It has to be a std::string, as both returns of the lambda must deduce one type.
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
  // With recursion the subdirectory becomes part of the name, joined by a dot, so
  // "News/comp.lang.dbx" gives "News.comp.lang".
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
  // Paths given directly count as folders whatever they hold: the empty "any name" is the third,
  // and "none", which does not exist, is still the fourth.
  ASSERT_EQ(store.folders.size(), 4u);
  EXPECT_EQ(store.folders[0].name, "Inbox");
  EXPECT_EQ(store.folders[1].name, "inbox (2)");  // names differing in case only collide
  EXPECT_EQ(store.folders[2].name, "any name");
  EXPECT_EQ(MboxNameOf(store.folders[1]), "inbox (2).mbox");
}

TEST_F(DiscoverStoreTest, JudgesFilesByContentAndReadsEachOnce) {
  ASSERT_EQ(::mkdir((root_ + "/Archive").c_str(), 0777), 0);
  File("Inbox.dbx", DbxHead(0xC5));
  File("Copy.idx", "JMF6");                // an .mbx folder under an index's name
  File("Inbox.bak", DbxHead(0xC5));        // a folder the mail client set aside
  File("Folders.bak", DbxHead(0xC6));      // the folder list: no mail, whatever its name
  File("Old.idx", std::string(64, 'x'));  // no folder content
  File("Archive/2003.dbx", DbxHead(0xC5));

  // The root alone gives 3: Inbox.dbx, Copy.idx and Inbox.bak. Naming Archive as well adds its one
  // file, in either order. Other spellings of a path already given, such as "/./" or a trailing
  // slash, add nothing.
  const struct {
    std::vector<std::string> paths;
    std::size_t folders;
  } cases[] = {
      {{root_}, 3},
      {{root_, root_ + "/Archive"}, 4},
      {{root_ + "/Archive", root_}, 4},
      {{root_, root_ + "/./Inbox.dbx"}, 3},
      {{root_ + "/Inbox.dbx", root_, root_ + "/"}, 3},
  };
  for (const auto& c : cases) {
    const Store store = DiscoverStore(c.paths, false);
    EXPECT_EQ(store.folders.size(), c.folders) << c.paths.front() << " and more";
    const bool archive_given =
        std::find(c.paths.begin(), c.paths.end(), root_ + "/Archive") != c.paths.end();
    for (const StoreOther& other : store.others) {
      // Without recursion a subdirectory is listed among the others, but not when it was itself
      // given, even after its parent.
      if (archive_given) {
        EXPECT_NE(other.path, root_ + "/Archive") << "given, so read";
      }
    }
  }
  const Store store = DiscoverStore({root_}, false);
  std::vector<std::string> by_content;
  for (const StoreFolder& folder : store.folders) {
    // Marks folders recognised by their bytes despite their extension, so Inbox.dbx is not among
    // them. The substr drops the root and its slash.
    if (folder.by_content) by_content.push_back(folder.path.substr(root_.size() + 1));
  }
  EXPECT_EQ(by_content, (std::vector<std::string>{"Copy.idx", "Inbox.bak"}));
  std::vector<std::string> others;
  for (const StoreOther& other : store.others) others.push_back(other.path.substr(root_.size() + 1));
  EXPECT_EQ(others, (std::vector<std::string>{"Archive", "Folders.bak", "Old.idx"}));
}

}  // namespace
}  // namespace tabrix_cli
