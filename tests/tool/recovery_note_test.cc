/*
 * Fixes the exact words that tell what happened to a recovered message, the header field that
 * carries them, and the test for a missing closing MIME boundary. RecoveryNote turns damage marks,
 * a deleted flag, a count of replaced bytes and an unclosed flag into one line of phrases, and
 * RecoveryField folds such a line into a field. LacksClosingBoundary answers the question behind
 * the unclosed flag. The functions are called on literal values, with no file involved.
 */
#include "repair/recovery_note.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tabrix_cli {
namespace {

using tabrix::Damage;
using tabrix::DamageCause;

// Overwritten marks get no phrase of their own: the replaced count speaks for them, and at 0 only
// "deleted message" is left. An open boundary is mentioned only beside other damage, as in the row
// with the cut.
TEST(RecoveryNote, SaysWhatWasChangedAndWhatIsDamaged) {
  const struct {
    std::vector<Damage> marks;
    bool deleted;
    std::uint64_t replaced;
    bool unclosed;
    const char* note;
  } cases[] = {
      {{}, false, 0, false, ""},
      // A missing closing boundary alone is no damage: sound mail lacks it.
      {{}, false, 0, true, ""},
      // The last block's unknown length is no damage of the text.
      {{{1000, 24, DamageCause::kUnknownLength, false}}, false, 0, false, ""},
      {{{0, 4, DamageCause::kOverwritten, true}, {512, 4, DamageCause::kOverwritten, true}},
       true,
       12,
       false,
       "deleted message, 12 bytes replaced"},
      {{{0, 4, DamageCause::kOverwritten, true}, {600, 2048, DamageCause::kZeros, false}},
       true,
       1,
       false,
       "deleted message, 1 byte replaced; zeros 2048 B"},
      {{{0, 4, DamageCause::kOverwritten, true}}, true, 0, false, "deleted message"},
      {{{3692, 404, DamageCause::kZeros, false}, {4096, 0, DamageCause::kCut, true}},
       false,
       0,
       true,
       "zeros 404 B; cut; no closing MIME boundary"},
      {{{512, 512, DamageCause::kUnreadable, true}, {1024, 512, DamageCause::kRejoined, false}},
       false,
       0,
       false,
       "unreadable 512 B; rejoined (512 B lost, likely: by position only)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecoveryNote(c.marks, c.deleted, c.replaced, c.unclosed), c.note) << c.note;
  }
}

TEST(RecoveryField, TakesTheMessagesLineBreakAndFoldsLongNotes) {
  EXPECT_EQ(RecoveryField("cut", "From: a\r\nSubject: b\r\n\r\nx"), "X-Tabrix-Recovered: cut\r\n");
  EXPECT_EQ(RecoveryField("cut", "From: a\nSubject: b\n\nx"), "X-Tabrix-Recovered: cut\n");
  // Mail's own line break where the message shows none.
  EXPECT_EQ(RecoveryField("cut", ""), "X-Tabrix-Recovered: cut\r\n");
  const std::string note =
      "deleted message, 1200 bytes replaced; zeros 20 KiB; unreadable 4096 B; past the end "
      "12 B; rejoined (512 B lost); cut; no closing MIME boundary";
  const std::string field = RecoveryField(note, "From: a\r\n\r\n");
  // Folded between phrases: every line short, unfolding gives the note.
  std::string unfolded;
  std::size_t start = 0;
  // Each continuation line keeps its leading space, so joining the lines without their breaks must
  // give back the note exactly. The 76 characters are counted without the line break.
  while (start < field.size()) {
    const std::size_t end = field.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = field.substr(start, end - start);
    EXPECT_LE(line.size(), 76u) << line;
    if (start > 0) {
      EXPECT_EQ(line[0], ' ') << line;
    }
    unfolded += line;
    start = end + 2;
  }
  // More than one line break proves that the note was folded at all; a single long line would have
  // just one.
  EXPECT_GT(std::count(field.begin(), field.end(), '\n'), 1);
  EXPECT_EQ(unfolded, "X-Tabrix-Recovered: " + note);
}

TEST(LacksClosingBoundary, LooksForTheOutermostBoundarysClosingLine) {
  // The boundary is quoted and stands on a folded line, so it is found only if the field is
  // unfolded first. Its value is "==b1", which makes the closing line "--==b1--".
  const std::string head =
      "From: a\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"==b1\"\r\n\r\n"
      "--==b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n";
  const struct {
    std::string bytes;
    bool lacks;
  } cases[] = {
      {head + "--==b1--\r\n", false},
      {head + "--==b1--\r\nan epilogue\r\n", false},
      {head, true},
      // The closing line must stand at the start of a line.
      {head + "not --==b1--\r\n", true},
      // A nested multipart's closing line is not the outermost one's.
      {head + "--==b2--\r\n", true},
      {"From: a\r\nContent-Type: text/plain\r\n\r\nno parts", false},
      {"From: a\r\nContent-Type: Multipart/Alternative; boundary=x\r\n\r\n--x\r\n\r\nb\r\n", true},
      {"From: a\r\n\r\nno type at all", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LacksClosingBoundary(c.bytes), c.lacks) << c.bytes;
}

}  // namespace
}  // namespace tabrix_cli
