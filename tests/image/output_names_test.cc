// Names from an image are hostile input: what each becomes as an output
// path component.
#include <gtest/gtest.h>

#include "image_command.h"

namespace {

TEST(ImageOutputNames, HostileNamesBecomeOneSafeComponent) {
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
  for (const Case& c : cases) EXPECT_EQ(tabrix_image::SafeComponent(c.name), c.safe) << c.name;
}

}  // namespace
