// A disk's deep folder paths cut to what tells the folders apart, for a mail
// client's folder list; never two folders under one name.
#include "output/short_names.h"

#include <gtest/gtest.h>

#include <set>

#include "output/media_names.h"

namespace tabrix_cli {
namespace {

// Cuts at each slash. What follows the last slash is a level too, so a path without a slash gives
// one level, and two slashes in a row give an empty one. "disk/Mail/Inbox" becomes "disk", "Mail",
// "Inbox".
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
    out.push_back(path.substr(from, slash - from));
  }
  out.push_back(path.substr(from));
  return out;
}

// Each path's head is its first level (the partition), "carved" ones whole.
std::vector<std::string> Shortened(const std::vector<std::string>& paths) {
  std::vector<NameToShorten> in;
  for (const std::string& p : paths) {
    std::vector<std::string> name = Split(p);
    // The head counts leading levels: 1 for "p1/a/Inbox", but 3, the full length, for
    // "p1/carved/0x200".
    const std::size_t head = p.find("/carved/") != std::string::npos ? name.size() : 1;
    in.push_back({name, head});
  }
  std::vector<std::string> out;
  for (const auto& name : ShortNames(in)) out.push_back(JoinedName(name));
  return out;
}

// Each row goes in as one list, because whether a level stays depends on the other paths. In the
// XP row "Sent Items" exists under one user and loses "anna", while the two "Inbox" folders keep
// "anna" and "ben". The identity level stays only where one user has two of them.
TEST(ShortNames, KeepTheLevelsThatTellFoldersApart) {
  const std::string xp = "Local Settings/Application Data/Identities/";
  const std::string oe = "/Microsoft/Outlook Express/";
  struct Case {
    const char* what;
    std::vector<std::string> paths, want;
  } cases[] = {
      {"one store",
       {"disk/Mail/Inbox", "disk/Mail/Archive", "disk/carved/0x1e00000"},
       {"disk/Inbox", "disk/Archive", "disk/carved/0x1e00000"}},
      {"two users' stores under the XP path",
       {"p1/Documents and Settings/anna/" + xp + "{A1}" + oe + "Inbox",
        "p1/Documents and Settings/anna/" + xp + "{A1}" + oe + "Sent Items",
        "p1/Documents and Settings/ben/" + xp + "{B1}" + oe + "Inbox"},
       {"p1/anna/Inbox", "p1/Sent Items", "p1/ben/Inbox"}},
      {"one user with two identities, another with one",
       {"p1/Users/anna/" + xp + "{A1}" + oe + "Inbox",
        "p1/Users/anna/" + xp + "{A2}" + oe + "Inbox",
        "p1/Users/ben/" + xp + "{B1}" + oe + "Inbox"},
       {"p1/anna/{A1}/Inbox", "p1/anna/{A2}/Inbox", "p1/ben/Inbox"}},
      {"a folder and one of its name deeper down",
       {"disk/Mail/Inbox", "disk/Mail/Old/Inbox"},
       {"disk/Inbox", "disk/Old/Inbox"}},
      {"partitions tell apart on their own",
       {"p1/a/Inbox", "p2/b/Inbox"},
       {"p1/Inbox", "p2/Inbox"}},
      {"case alone does not", {"disk/A/Inbox", "disk/B/inbox"}, {"disk/A/Inbox", "disk/B/inbox"}},
      {"a deleted twin is its own name",
       {"disk/Mail/Inbox", "disk/Mail/Inbox (deleted)"},
       {"disk/Inbox", "disk/Inbox (deleted)"}},
      {"a folder at the root", {"disk/Inbox"}, {"disk/Inbox"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Shortened(c.paths), c.want) << c.what;
}

TEST(ShortNames, NeverGiveTwoFoldersOneName) {
  // Every tree of three levels over two names a level, each path a folder:
  // what shortens one must not meet another.
  std::vector<std::string> paths;
  const char* level[] = {"a", "B"};
  for (const char* x : level) {
    paths.push_back(std::string("p1/") + x);
    for (const char* y : level) {
      paths.push_back(std::string("p1/") + x + "/" + y);
      for (const char* z : level) paths.push_back(std::string("p1/") + x + "/" + y + "/" + z);
    }
  }
  // The loops leave 14 paths: 2, 4 and 8 at one, two and three levels under "p1". This one adds a
  // path whose head covers its whole length.
  paths.push_back("p1/carved/0x200");
  // Differs from "p1/a/a/a" in the partition alone, so losing the partition would merge the two.
  paths.push_back("p2/a/a/a");
  const std::vector<std::string> got = Shortened(paths);
  std::set<std::string> seen;
  for (const std::string& name : got) {
    std::string folded = name;
    // Names differing only in case count as a clash, hence the folding before the set.
    // std::tolower is undefined for negative char values, hence the inner cast.
    for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(seen.insert(folded).second) << name;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Results are matched to paths by position, so ShortNames has to keep the input order.
    EXPECT_LE(got[i].size(), paths[i].size());
    // The folder's own name, the last level, must survive unchanged, case included.
    EXPECT_EQ(Split(got[i]).back(), Split(paths[i]).back());
  }
}

}  // namespace
}  // namespace tabrix_cli
