#include "recovery/damage_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabrix_cli {
namespace {

std::string Text(std::size_t n) { return std::string(n, 'a'); }
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// Marks of `bytes` fed in pieces of `piece` bytes.
std::vector<DamageMark> Marks(const std::string& bytes, bool freed, std::size_t piece) {
  DamageScanner scanner(freed);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    scanner.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return scanner.Finish();
}

TEST(DamageScanner, MarksZeroRunsOfSixtyFourBytesOrMoreWhereverThePiecesEnd) {
  const std::string bytes = Text(100) + Zeros(63) + Text(10) + Zeros(64) + Text(5) + Zeros(444);
  for (std::size_t piece : {1u, 7u, 64u, 4096u}) {
    const std::vector<DamageMark> marks = Marks(bytes, false, piece);
    ASSERT_EQ(marks.size(), 2u) << piece;
    EXPECT_EQ(marks[0].position, 173u);
    EXPECT_EQ(marks[0].length, 64u);
    EXPECT_EQ(marks[1].position, 242u);
    EXPECT_EQ(marks[1].length, 444u);
    EXPECT_EQ(marks[1].cause, DamageCause::zeros);
  }
}

TEST(DamageScanner, MarksZerosThatEndAMessagePastARecordsPadding) {
  const struct {
    std::size_t zeros;
    std::size_t marked;
  } cases[] = {{0, 0}, {3, 0}, {4, 4}, {36, 36}, {100, 100}};
  for (const auto& c : cases) {
    const std::vector<DamageMark> marks = Marks(Text(500) + Zeros(c.zeros), false, 64);
    EXPECT_EQ(ZeroBytes(marks), c.marked) << c.zeros;
  }
  // Inside a message, short runs of zeros are left alone.
  EXPECT_TRUE(Marks(Text(10) + Zeros(40) + Text(10), false, 64).empty());
}

TEST(DamageScanner, MarksEveryOverwrittenRunOfADeletedMessageButNotItsLastBlocksUnusedEnd) {
  // 1100 bytes of text in three freed blocks; the rest of the last one is
  // zeros it never used.
  const std::string bytes = Text(1100) + Zeros(1536 - 1100);
  const std::vector<DamageMark> marks = Marks(bytes, true, 4096);
  ASSERT_EQ(marks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(marks[i].position, 512 * i);
    EXPECT_EQ(marks[i].length, 4u);
    EXPECT_EQ(marks[i].cause, DamageCause::overwritten);
  }
  // A zeroed sector that reaches into the last block keeps what lies
  // before that block.
  const std::vector<DamageMark> zeroed = Marks(Text(700) + Zeros(1536 - 700), true, 100);
  ASSERT_EQ(zeroed.size(), 4u);
  EXPECT_EQ(zeroed[2].cause, DamageCause::zeros);
  EXPECT_EQ(zeroed[2].position, 700u);
  EXPECT_EQ(zeroed[2].length, 1024u - 700u);
}

TEST(DamageText, SaysInAFewWordsWhatCameBackDamaged) {
  const struct {
    std::vector<DamageMark> marks;
    const char* text;
  } cases[] = {
      {{}, "whole"},
      {{{10, 444, DamageCause::zeros}}, "zeros 444 B"},
      {{{0, 512, DamageCause::zeros}, {2048, 1536, DamageCause::zeros}}, "zeros 2048 B"},
      {{{0, 20480, DamageCause::zeros}}, "zeros 20 KiB"},
      {{{0, 4, DamageCause::overwritten}, {512, 4, DamageCause::overwritten}}, "4 B per 512 lost"},
      {{{0, 4, DamageCause::overwritten}, {100, 300, DamageCause::zeros}},
       "4/512 lost, zeros 300 B"},
  };
  for (const auto& c : cases) EXPECT_EQ(DamageText(c.marks), c.text);
}

}  // namespace
}  // namespace tabrix_cli
