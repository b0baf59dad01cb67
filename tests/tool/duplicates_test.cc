#include "recovery/duplicates.h"

#include <gtest/gtest.h>

#include <string>

#include "recovery/lost_runs.h"

namespace tabrix_cli {
namespace {

std::string Mail(const std::string& id, const std::string& body) {
  return "Message-ID: <" + id + ">\r\nSubject: s\r\n\r\n" + body;
}

// A deleted copy as freed blocks give it back: the first 4 bytes of every
// 512 overwritten, the last block filled up with zeros.
std::string Deleted(std::string text) {
  text.resize((text.size() + 511) / 512 * 512, '\0');
  for (std::size_t at = 0; at < text.size(); at += 512) text.replace(at, 4, "\x10\x2A\x00\x01", 4);
  return text;
}

CopyPrint Print(const std::string& bytes, bool freed, const std::string& id) {
  CopyPrinter printer;
  // Pieces of an odd size: block edges fall inside them.
  for (std::size_t at = 0; at < bytes.size(); at += 333) {
    printer.Feed(bytes.data() + at, std::min<std::size_t>(333, bytes.size() - at));
  }
  // The hash stands in for a real digest: equal bytes, equal text.
  return printer.Finish(std::to_string(std::hash<std::string>()(bytes)), id, freed,
                        FindDamage(bytes, freed));
}

const std::string kBody = std::string(1500, 'x') + "\r\nend\r\n";

TEST(SameTextApartFromLostRuns, MatchesADeletedCopyOfTheSameMessage) {
  const std::string live = Mail("1@a", kBody);
  EXPECT_TRUE(
      SameTextApartFromLostRuns(Print(live, false, "1@a"), Print(Deleted(live), true, "1@a")));
  // One letter different where nothing was lost.
  std::string other = live;
  other[700] = 'y';
  EXPECT_FALSE(
      SameTextApartFromLostRuns(Print(other, false, "1@a"), Print(Deleted(live), true, "1@a")));
  // The same text under another Message-ID, or none.
  EXPECT_FALSE(
      SameTextApartFromLostRuns(Print(live, false, "1@a"), Print(Deleted(live), true, "2@a")));
  EXPECT_FALSE(SameTextApartFromLostRuns(Print(live, false, ""), Print(Deleted(live), true, "")));
  // Longer by a block.
  EXPECT_FALSE(SameTextApartFromLostRuns(Print(live + std::string(600, 'z'), false, "1@a"),
                                         Print(Deleted(live), true, "1@a")));
}

TEST(DuplicateIndex, FindsADeletedCopyWhoseMessageIdALostRunReached) {
  const std::string live = Mail("20041020.F1E1445C@corp.example.net", kBody);
  DuplicateIndex index;
  EXPECT_EQ(index.Add(Print(live, false, "<20041020.F1E1445C@corp.example.net>")), std::nullopt);
  EXPECT_EQ(index.Add(Print(Deleted(live), true, "<20041020.F1E1445C@corp.examp????et>")), 0u);
  // Between two live messages the Message-ID must be the same.
  EXPECT_EQ(index.Add(Print(Mail("x", kBody + "x"), false,
                            "<20041020.F1E1445C@corp.examp??"
                            "??et>")),
            std::nullopt);
  EXPECT_EQ(index.Keeper(1), 0u);
}

TEST(SameTextApartFromLostRuns, IgnoresBlocksThatAZeroRunReached) {
  const std::string live = Mail("1@a", kBody);
  std::string zeroed = live;
  zeroed.replace(600, 300, std::string(300, '\0'));
  EXPECT_TRUE(SameTextApartFromLostRuns(Print(live, false, "1@a"), Print(zeroed, false, "1@a")));
}

TEST(DuplicateIndex, PointsAtTheFirstCopyAndKeepsTheMostCompleteOne) {
  const std::string a = Mail("a@x", kBody);
  const std::string b = Mail("b@x", kBody);
  std::string zeroed = a;
  zeroed.replace(600, 300, std::string(300, '\0'));
  DuplicateIndex index;
  EXPECT_EQ(index.Add(Print(Deleted(a), true, "a@x")), std::nullopt);  // 0
  EXPECT_EQ(index.Add(Print(b, false, "b@x")), std::nullopt);          // 1
  EXPECT_EQ(index.Add(Print(zeroed, false, "a@x")), 0u);               // 2
  EXPECT_EQ(index.Add(Print(a, false, "a@x")), 0u);                    // 3
  EXPECT_EQ(index.Add(Print(b, false, "b@x")), 1u);                    // 4: the same bytes
  EXPECT_EQ(index.Add(Print(Deleted(a), true, "a@x")), 0u);            // 5
  // Live over deleted, then fewer zeros; the first of equals.
  for (std::size_t id : {0u, 2u, 3u, 5u}) EXPECT_EQ(index.Keeper(id), 3u) << id;
  EXPECT_EQ(index.Keeper(1), 1u);
  EXPECT_EQ(index.Keeper(4), 1u);
}

}  // namespace
}  // namespace tabrix_cli
