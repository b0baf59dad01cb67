#include "repair/duplicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "library_marks.h"
#include "repair/lost_runs.h"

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
                        ReadDamage(LibraryMarks(bytes, freed), bytes, freed));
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
}

TEST(SameTextApartFromLostRuns, TakesACopyCutShortForTheStartOfTheWholeOne) {
  const std::string whole = Mail("1@a", kBody + std::string(2000, 'w') + "\r\n");
  std::string changed = whole.substr(0, 1024);
  changed[700] = 'y';
  std::string zero_tail = whole;
  zero_tail.replace(whole.size() - 700, 700, std::string(700, '\0'));
  struct Case {
    const char* what;
    std::string copy;
    bool freed;
    const char* id;
    bool same;
  } cases[] = {
      {"cut at a block's end", whole.substr(0, 1536), false, "1@a", true},
      {"cut inside a block", whole.substr(0, 1300), false, "1@a", true},
      {"a deleted copy cut short", Deleted(whole.substr(0, 1024)), true, "1@a", true},
      {"the end lost to zeros", zero_tail, false, "1@a", true},
      {"cut, a letter other", changed, false, "1@a", false},
      {"cut, another Message-ID", whole.substr(0, 1536), false, "2@a", false},
      {"no whole block left", whole.substr(0, 300), false, "1@a", false},
  };
  const CopyPrint full = Print(whole, false, "1@a");
  for (const Case& c : cases) {
    const CopyPrint copy = Print(c.copy, c.freed, c.id);
    EXPECT_EQ(SameTextApartFromLostRuns(copy, full), c.same) << c.what;
    EXPECT_EQ(SameTextApartFromLostRuns(full, copy), c.same) << c.what;
    // The whole one holds more of the text, a deleted whole one too.
    if (c.same) {
      EXPECT_TRUE(MoreComplete(full, copy)) << c.what;
      EXPECT_FALSE(MoreComplete(copy, full)) << c.what;
      EXPECT_TRUE(MoreComplete(Print(Deleted(whole), true, "1@a"), copy)) << c.what;
    }
  }
}

TEST(DuplicateIndex, KeepsTheWholeCopyOfOneCutShortInEitherOrder) {
  const std::string whole = Mail("1@a", kBody + std::string(3000, 'w') + "\r\n");
  const std::string cut = whole.substr(0, 2048);
  for (bool cut_first : {true, false}) {
    DuplicateIndex index;
    EXPECT_EQ(index.Add(Print(Mail("other@a", kBody), false, "other@a")), std::nullopt);
    EXPECT_EQ(index.Add(Print(cut_first ? cut : whole, false, "1@a")), std::nullopt);
    EXPECT_EQ(index.Add(Print(cut_first ? whole : cut, false, "1@a")), 1u);
    const std::size_t whole_id = cut_first ? 2 : 1;
    EXPECT_EQ(index.Keeper(1), whole_id) << cut_first;
    EXPECT_EQ(index.Keeper(2), whole_id) << cut_first;
  }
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

// The index as it first was: every earlier print of the same Message-ID or
// first block compared, earliest first. The index must find the same copy
// while comparing far fewer.
class EveryCandidate {
 public:
  std::optional<std::size_t> Add(const CopyPrint& print) {
    const std::size_t id = group_.size();
    std::optional<std::size_t> first;
    if (auto it = by_sha_.find(print.sha256); it != by_sha_.end()) {
      first = group_[it->second];
    } else if (!print.message_id.empty()) {
      std::vector<std::size_t> candidates = by_id_[print.message_id];
      if (!print.block_hashes.empty()) {
        const auto& same = by_first_block_[print.block_hashes[0]];
        candidates.insert(candidates.end(), same.begin(), same.end());
      }
      std::sort(candidates.begin(), candidates.end());
      for (std::size_t other : candidates) {
        if (SameTextApartFromLostRuns(prints_[other], print)) {
          first = group_[other];
          break;
        }
      }
    }
    group_.push_back(first.value_or(id));
    by_sha_.emplace(print.sha256, id);
    if (!print.message_id.empty()) {
      by_id_[print.message_id].push_back(id);
      if (!print.block_hashes.empty()) by_first_block_[print.block_hashes[0]].push_back(id);
    }
    prints_.push_back(print);
    return first;
  }

 private:
  std::vector<CopyPrint> prints_;
  std::vector<std::size_t> group_;
  std::map<std::string, std::size_t> by_sha_;
  std::map<std::string, std::vector<std::size_t>> by_id_;
  std::map<std::uint64_t, std::vector<std::size_t>> by_first_block_;
};

// Prints drawn from few values, so that ids that agree apart from '?',
// equal blocks, damage, deleted copies and cut last blocks all meet.
CopyPrint RandomPrint(std::mt19937& rng) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  CopyPrint p;
  p.sha256 = std::to_string(pick(400));
  static const char* kIds[] = {"", "ab", "a?", "?b", "aa", "??"};
  p.message_id = kIds[pick(6)];
  p.freed_blocks = pick(2) == 0;
  const std::size_t blocks = static_cast<std::size_t>(pick(4));
  for (std::size_t i = 0; i < blocks; ++i) {
    p.block_hashes.push_back(static_cast<std::uint64_t>(pick(3)));
    p.block_heads.push_back(static_cast<std::uint32_t>(pick(2)));
    p.damaged.push_back(pick(6) == 0);
  }
  // The last block partly filled, or filled to its end (a chain cut at a
  // lost block).
  const int end = pick(3);
  p.text_end = blocks == 0 ? 0
               : end == 2  ? blocks * 512
                           : (blocks - 1) * 512 + 100 + static_cast<std::uint64_t>(end);
  p.size = p.text_end;
  p.lost_bytes = static_cast<std::uint64_t>(pick(3));
  return p;
}

TEST(DuplicateIndex, FindsTheSameFirstCopyAsComparingWithEveryCandidate) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    DuplicateIndex index;
    EveryCandidate reference;
    for (int i = 0; i < 200; ++i) {
      const CopyPrint print = RandomPrint(rng);
      ASSERT_EQ(index.Add(print), reference.Add(print)) << "round " << round << ", print " << i;
    }
  }
}

TEST(DuplicateIndex, ComparesInProportionToTheCopiesOfOneMessageId) {
  // Many messages of one Message-ID and different texts: live, deleted,
  // deleted with one damaged block, and live with a copy cut short.
  const auto work = [](std::size_t messages, int kind) {
    DuplicateIndex index;
    for (std::size_t i = 0; i < messages; ++i) {
      std::string text = Mail("same@x", "copy " + std::to_string(i) + "\r\n" + kBody);
      if (kind == 2) text.replace(600, 80, std::string(80, '\0'));
      if (kind == 3) {
        // Each text twice: whole, then cut short.
        text += std::string(1200, 'w');
        index.Add(Print(text, false, "<same@x>"));
        index.Add(Print(text.substr(0, 1024), false, "<same@x>"));
        continue;
      }
      index.Add(kind == 0 ? Print(text, false, "<same@x>")
                          : Print(Deleted(text), true, "<same@x>"));
    }
    return index.comparisons();
  };
  for (int kind : {0, 1, 3}) {
    const std::uint64_t small = work(500, kind), large = work(2000, kind);
    EXPECT_LT(large, 5 * small) << kind << ": " << small << " comparisons, then " << large;
  }
}

}  // namespace
}  // namespace tabrix_cli
