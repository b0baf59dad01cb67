// Names from a disk are hostile input: what each becomes as an output path
// component, checked as it is finally written.
#include <gtest/gtest.h>

#include "output/media_names.h"

namespace tabrix_cli {
namespace {

TEST(MediaNames, HostileNamesBecomeOneSafeComponent) {
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    std::string name, safe;
  } cases[] = {
      {"Inbox.dbx", "Inbox.dbx"},
      {"..", "_.."},
      {".", "_."},
      {"", "_"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {std::string("in\0box", 6), "in_box"},
      {"bell\x07\x1B[2J", "bell__[2J"},
      {"del\x7F", "del_"},
      {"..x", "..x"},
      {std::string(300, 'a'), std::string(255, 'a')},
      // Cut at 255 bytes, not inside the two bytes of an é.
      {std::string(254, 'a') + e_acute, std::string(254, 'a')},
      {std::string(253, 'a') + e_acute, std::string(253, 'a') + e_acute},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeComponent(c.name), c.safe) << c.name;
}

MediaPlace At(const std::string& path, bool deleted = false) {
  MediaPlace place;
  place.partition = "p1";
  place.path = path;
  place.deleted = deleted;
  return place;
}

TEST(MediaNames, TheRuleHoldsForTheNameAsWrittenAfterItsExtensionIsCut) {
  struct Case {
    std::string path;
    bool deleted;
    std::vector<std::string> name;
  } cases[] = {
      {"/Mail/Inbox.dbx", false, {"p1", "Mail", "Inbox"}},
      // Cut first, then made safe: never the output folder or its parent.
      {"/...dbx", false, {"p1", "_.."}},
      {"/..dbx", false, {"p1", "_."}},
      {"/.dbx", false, {"p1", "_"}},
      {"/x/../Inbox.DBX", false, {"p1", "x", "_..", "Inbox"}},
      {"/Inbox.dbx", true, {"p1", "Inbox (deleted)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(MediaFolderName(At(c.path, c.deleted)), c.name) << c.path;
  // A name of 255 bytes keeps its suffix whole and stays one entry.
  const std::vector<std::string> long_name = MediaFolderName(At("/" + std::string(255, 'x'), true));
  EXPECT_EQ(long_name.back().size(), 255u);
  EXPECT_EQ(long_name.back().substr(245), " (deleted)");
}

TEST(MediaNames, EachFolderGetsANameOfItsOwnThatIsFree) {
  UniqueNames names;
  // Inbox.dbx, Inbox.mbx and a folder really called "Inbox (2)": three names.
  EXPECT_EQ(names.Take(MediaFolderName(At("/Inbox.dbx"))), (std::vector<std::string>{"p1", "Inbox"}));
  EXPECT_EQ(names.Take(MediaFolderName(At("/Inbox.mbx"))),
            (std::vector<std::string>{"p1", "Inbox (2)"}));
  EXPECT_EQ(names.Take(MediaFolderName(At("/Inbox (2).dbx"))),
            (std::vector<std::string>{"p1", "Inbox (2) (2)"}));
  // The suffix on a name of 255 bytes: the name is cut, the suffix kept.
  const std::string long_path = "/" + std::string(255, 'y');
  names.Take(MediaFolderName(At(long_path)));
  const std::vector<std::string> second = names.Take(MediaFolderName(At(long_path)));
  EXPECT_EQ(second.back().size(), 255u);
  EXPECT_EQ(second.back().substr(251), " (2)");
}

}  // namespace
}  // namespace tabrix_cli
