/*
 * Checks how damage to a recovered message is found, put into words and counted. ReadDamage takes
 * the library's marks together with the message bytes and adds what the bytes themselves show;
 * DamageText turns the resulting list into a short phrase, and LostBytes adds up the bytes that
 * are held as zeros. The ReadDamage tests mostly build bytes from letters and zeros and let
 * LibraryMarks mark them first, while the other tests write their marks by hand.
 */
#include "repair/damage_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_marks.h"

namespace tabrix_cli {
namespace {

using tabrix::Damage;
using tabrix::DamageCause;

// Holds no zero byte, so the zeros in a test are just those that Zeros adds.
std::string Text(std::size_t n) { return std::string(n, 'a'); }
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// Both steps must get the same bytes and the same freed flag, since the marks are positions in
// those bytes.
std::vector<Damage> Marks(const std::string& bytes, bool freed) {
  return ReadDamage(LibraryMarks(bytes, freed), bytes, freed);
}

// Keeps the order of the marks, so tests can index the result by position.
std::vector<Damage> OfCause(const std::vector<Damage>& marks, DamageCause cause) {
  std::vector<Damage> out;
  for (const Damage& m : marks) {
    if (m.cause == cause) out.push_back(m);
  }
  return out;
}

// The runs start at 100, 173 (100 + 63 + 10) and 242 (173 + 64 + 5). The first, of 63 zeros inside
// the text, is too short to be marked; 64 is enough.
TEST(ReadDamage, KeepsTheLibrarysZeroRunsAndAddsNoShorterOnesInside) {
  const std::string bytes = Text(100) + Zeros(63) + Text(10) + Zeros(64) + Text(5) + Zeros(444);
  const std::vector<Damage> marks = Marks(bytes, false);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].position, 173u);
  EXPECT_EQ(marks[0].length, 64u);
  EXPECT_EQ(marks[1].position, 242u);
  EXPECT_EQ(marks[1].length, 444u);
  EXPECT_EQ(marks[1].cause, DamageCause::kZeros);
  EXPECT_FALSE(marks[1].known);
}

// At the end of a message four zeros are enough for a mark, far fewer than inside it; up to three
// pass as padding. A marked run counts in full, so 36 zeros give 36 bytes.
TEST(ReadDamage, MarksZerosThatEndAMessagePastARecordsPadding) {
  const struct {
    std::size_t zeros;
    std::size_t marked;
  } cases[] = {{0, 0}, {3, 0}, {4, 4}, {36, 36}, {100, 100}};
  for (const auto& c : cases) {
    const std::vector<Damage> marks = Marks(Text(500) + Zeros(c.zeros), false);
    EXPECT_EQ(MarkedBytes(marks, DamageCause::kZeros), c.marked) << c.zeros;
  }
  // Inside a message, short runs of zeros are left alone.
  EXPECT_TRUE(Marks(Text(10) + Zeros(40) + Text(10), false).empty());
  // Zeros the library knows the cause of are not read again as zeros.
  const std::string cut = Text(500) + Zeros(20);
  // Without the library's mark these 20 zeros at the end would be marked as kZeros, being more
  // than three.
  const std::vector<Damage> unreadable =
      ReadDamage({{500, 20, DamageCause::kUnreadable, true}}, cut, false);
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].cause, DamageCause::kUnreadable);
}

TEST(ReadDamage, MarksEveryOverwrittenRunOfADeletedMessageButNotItsLastBlocksUnusedEnd) {
  // 1100 bytes of text in three freed blocks; the rest of the last one is
  // zeros it never used.
  const std::string bytes = Text(1100) + Zeros(1536 - 1100);
  // The bytes at 0, 512 and 1024 are ordinary letters here: the overwritten marks follow from the
  // freed flag and the block size, not from the content. The 436 zeros from 1100 on lie within the
  // last block, so they give a single kUnknownLength mark and none of kZeros.
  const std::vector<Damage> marks = Marks(bytes, true);
  const std::vector<Damage> overwritten = OfCause(marks, DamageCause::kOverwritten);
  ASSERT_EQ(overwritten.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(overwritten[i].position, 512 * i);
    EXPECT_EQ(overwritten[i].length, 4u);
    EXPECT_TRUE(overwritten[i].known);
  }
  EXPECT_TRUE(OfCause(marks, DamageCause::kZeros).empty());
  EXPECT_EQ(OfCause(marks, DamageCause::kUnknownLength).size(), 1u);
  // A zeroed sector that reaches into the last block keeps what lies
  // before that block.
  const std::vector<Damage> zeroed = Marks(Text(700) + Zeros(1536 - 700), true);
  // The zeros run from 700 to 1535, but the mark stops at 1024, where the last block starts, which
  // leaves 324 bytes.
  const std::vector<Damage> zeros = OfCause(zeroed, DamageCause::kZeros);
  ASSERT_EQ(zeros.size(), 1u);
  EXPECT_EQ(zeros[0].position, 700u);
  EXPECT_EQ(zeros[0].length, 1024u - 700u);
  // Where a zero run and an overwritten run start together, the zeros come
  // first, as the report has always listed them.
  const std::vector<Damage> together = Marks(Text(512) + Zeros(600) + Text(400), true);
  ASSERT_GE(together.size(), 3u);
  EXPECT_EQ(together[1].position, 512u);
  EXPECT_EQ(together[1].cause, DamageCause::kZeros);
  EXPECT_EQ(together[2].cause, DamageCause::kOverwritten);
}

// Lengths of one cause are added up, so 512 and 1536 zeros read as 2048 B. Overwritten runs are
// told as a rate instead, in a shorter form when zeros follow, and kUnknownLength adds no words.
TEST(DamageText, SaysInAFewWordsWhatCameBackDamaged) {
  const struct {
    // Each mark gives position, length, cause and whether the cause is known; rejoined ones add
    // the evidence as bit flags.
    std::vector<Damage> marks;
    // For rejoined marks, position alone reads as likely, and any further evidence in these rows
    // makes it proven and is named in its place. Two proven joins name the evidence of both.
    const char* text;
  } cases[] = {
      {{}, "whole"},
      {{{10, 444, DamageCause::kZeros, false}}, "zeros 444 B"},
      {{{0, 512, DamageCause::kZeros, false}, {2048, 1536, DamageCause::kZeros, false}},
       "zeros 2048 B"},
      {{{0, 20480, DamageCause::kZeros, false}}, "zeros 20 KiB"},
      {{{0, 4, DamageCause::kOverwritten, true},
        {512, 4, DamageCause::kOverwritten, true},
        {513, 511, DamageCause::kUnknownLength, false}},
       "4 B per 512 lost"},
      {{{0, 4, DamageCause::kOverwritten, true}, {100, 300, DamageCause::kZeros, false}},
       "4/512 lost, zeros 300 B"},
      {{{512, 1024, DamageCause::kUnreadable, true}}, "unreadable 1024 B"},
      {{{0, 100, DamageCause::kZeros, false}, {512, 512, DamageCause::kUnreadable, true}},
       "zeros 100 B, unreadable 512 B"},
      // A chain whose next block is lost: what came back may look whole.
      {{{3000, 0, DamageCause::kCut, true}}, "cut"},
      {{{3692, 404, DamageCause::kZeros, false}, {4096, 0, DamageCause::kCut, true}},
       "zeros 404 B, cut"},
      {{{0, 4, DamageCause::kOverwritten, true}, {1024, 0, DamageCause::kCut, true}},
       "4 B per 512 lost, cut"},
      {{{1024, 512, DamageCause::kRejoined, false, tabrix::kByPosition}},
       "rejoined (512 B lost, likely: by position only)"},
      {{{1024, 512, DamageCause::kRejoined, false, tabrix::kByPosition | tabrix::kByTreeLength}},
       "rejoined (512 B lost, proven by tree length)"},
      // One join likely and one proven: the weaker is told.
      {{{1024, 512, DamageCause::kRejoined, false, tabrix::kByPosition | tabrix::kByEncoding},
        {2048, 512, DamageCause::kRejoined, false, tabrix::kByPosition}},
       "rejoined (1024 B lost, likely: by position only)"},
      {{{1024, 512, DamageCause::kRejoined, false, tabrix::kByPosition | tabrix::kByEncoding},
        {2048, 512, DamageCause::kRejoined, false, tabrix::kByPosition | tabrix::kByMimeStructure}},
       "rejoined (1024 B lost, proven by MIME structure, encoding)"},
      {{{100, 10, DamageCause::kBeyondEnd, true}}, "past the end 10 B"},
  };
  for (const auto& c : cases) EXPECT_EQ(DamageText(c.marks), c.text);
}

// The second argument says that the MIME structure was left unclosed. Without a cut it changes
// nothing, even when there are zeros.
TEST(DamageText, NamesAnUnclosedMimeStructureOnlyWithACut) {
  const std::vector<Damage> cut = {{2048, 0, DamageCause::kCut, true}};
  EXPECT_EQ(DamageText(cut, true), "cut, no closing MIME boundary");
  EXPECT_EQ(DamageText({}, true), "whole");
  EXPECT_EQ(DamageText({{10, 100, DamageCause::kZeros, false}}, true), "zeros 100 B");
}

// Zeros, unreadable sectors and bytes past the end count: 200 + 512 + 30 = 742. The 4 overwritten
// bytes and the 11 of unknown length are left out, and a cut has length 0.
TEST(LostBytes, CountsWhatIsHeldAsZeros) {
  const std::vector<Damage> marks = {
      {0, 4, DamageCause::kOverwritten, true},    {100, 200, DamageCause::kZeros, false},
      {512, 512, DamageCause::kUnreadable, true}, {1500, 11, DamageCause::kUnknownLength, false},
      {2000, 30, DamageCause::kBeyondEnd, true},  {2030, 0, DamageCause::kCut, true}};
  EXPECT_EQ(LostBytes(marks), 200u + 512u + 30u);
}

}  // namespace
}  // namespace tabrix_cli
