// The joining rule (tabrix/joins.h) by itself, and the rejoin it drives on
// forged folders with blocks lost on purpose.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "forge/forge.h"
#include "support/rejoin_trials.h"
#include "tabrix/joins.h"
#include "tabrix/recovery.h"

namespace {

using tabrix::ChainCut;
using tabrix::JoinDecision;
using tabrix::JoinWay;
using tabrix::PieceHead;

constexpr std::uint32_t kBlock = 528;

// A data chain whose last block, at 0x10000, named the block `step` bytes on.
ChainCut Cut(std::uint32_t step, std::uint32_t used = 512, bool freed = false) {
  ChainCut c;
  c.last_own = 0x10000;
  c.next = 0x10000 + step;
  c.last_used = used;
  c.freed = freed;
  return c;
}

TEST(JoinRule, PlacesThePieceBehindTheLostBlockByTheChainsLastStep) {
  struct Case {
    std::uint32_t step;
    std::uint32_t behind;  // expected own offset of the piece's head, 0: none
  } cases[] = {
      {kBlock, 0x10000 + 2 * kBlock},      // one block after another
      {2 * kBlock, 0x10000 + 4 * kBlock},  // two messages written side by side
      {4 * kBlock, 0x10000 + 8 * kBlock},
      {5 * kBlock, 0},  // no layout the client makes
      {kBlock + 8, 0},  // not a block's distance: a step between segments
      {0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tabrix::OwnBehindLostBlock(Cut(c.step)), c.behind) << c.step;
  }
  ChainCut back = Cut(kBlock);
  back.next = back.last_own - kBlock;  // a jump back to a reused block
  EXPECT_EQ(tabrix::OwnBehindLostBlock(back), 0u);
  ChainCut top = Cut(kBlock);
  top.last_own = 0xFFFFFFFFu - 2 * kBlock + 1;
  top.next = top.last_own + kBlock;
  EXPECT_EQ(tabrix::OwnBehindLostBlock(top), 0u);  // past 4 GiB: no offset
}

TEST(JoinRule, ACandidateFitsOnlyWhereItsBlocksSaySo) {
  const std::uint32_t behind = 0x10000 + 2 * kBlock;
  struct Case {
    const char* what;
    ChainCut cut;
    PieceHead head;
    JoinWay way;
    bool fits;
  } cases[] = {
      {"the next block's place, laid out alike",
       Cut(kBlock),
       {behind, behind + kBlock, false, false},
       JoinWay::kBehindLostBlock,
       true},
      {"the message's last block",
       Cut(kBlock),
       {behind, 0, false, false},
       JoinWay::kBehindLostBlock,
       true},
      {"another offset",
       Cut(kBlock),
       {behind + kBlock, behind + 2 * kBlock, false, false},
       JoinWay::kBehindLostBlock,
       false},
      {"laid out unlike the chain",
       Cut(kBlock),
       {behind, behind + 2 * kBlock, false, false},
       JoinWay::kBehindLostBlock,
       false},
      {"a start of a message",
       Cut(kBlock),
       {behind, behind + kBlock, false, true},
       JoinWay::kBehindLostBlock,
       false},
      {"the other kind",
       Cut(kBlock),
       {behind, behind + kBlock, true, false},
       JoinWay::kBehindLostBlock,
       false},
      {"the block before not full",
       Cut(kBlock, 300),
       {behind, behind + kBlock, false, false},
       JoinWay::kBehindLostBlock,
       false},
      {"freed chains have no used length",
       Cut(kBlock, 512, true),
       {behind, 0, true, false},
       JoinWay::kBehindLostBlock,
       true},
      {"the named block elsewhere",
       Cut(kBlock),
       {0x10000 + kBlock, 0, false, false},
       JoinWay::kNamedBlock,
       true},
      {"the named block records another offset",
       Cut(kBlock),
       {behind, 0, false, false},
       JoinWay::kNamedBlock,
       false},
      {"a jump says nothing of the next block",
       Cut(7 * kBlock),
       {0x10000 + 14 * kBlock, 0, false, false},
       JoinWay::kBehindLostBlock,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tabrix::WhyNoJoin(c.cut, c.head, c.way).empty(), c.fits) << c.what;
  }
  ChainCut filled = Cut(kBlock);
  filled.lost_place_empty = false;
  EXPECT_FALSE(
      tabrix::WhyNoJoin(filled, {behind, 0, false, false}, JoinWay::kBehindLostBlock).empty());
}

TEST(JoinRule, JoinsOnlyWhereExactlyOnePieceFitsAndNoOtherChainWantsIt) {
  // Cut chains 0..4 (pieces 100..104 of their own); the pieces that fit each.
  const std::vector<std::vector<std::size_t>> fits = {
      {7},                // one: joins
      {8, 9},             // two fit: apart
      {10},               // 10 fits chain 3 too: both apart
      {10},   {104, 11},  // its own piece does not count: joins 11
      {},     {12, 12},   // listed twice, one candidate
  };
  const std::vector<std::size_t> own = {100, 101, 102, 103, 104, 105, 106};
  const std::vector<JoinDecision> d = tabrix::DecideJoins(fits, own);
  ASSERT_EQ(d.size(), fits.size());
  const std::size_t apart = JoinDecision::kApart;
  const std::size_t expect[] = {7, apart, apart, apart, 11, apart, 12};
  for (std::size_t c = 0; c < fits.size(); ++c) EXPECT_EQ(d[c].piece, expect[c]) << c;
  EXPECT_FALSE(d[1].why_apart.empty());
  EXPECT_FALSE(d[2].why_apart.empty());
  EXPECT_TRUE(d[5].why_apart.empty());
}

// Forged folders (reused blocks, interleaved chains, deleted messages) with
// blocks lost at chosen places and decoys: no join may take another
// message's piece, and what is joined is the written blocks byte for byte,
// the lost ones as zeros.
TEST(Rejoin, JoinsOnlyAMessagesOwnPiecesByteForByte) {
  const rejoin_trials::Outcome out = rejoin_trials::Run(1, 20);
  for (const std::string& e : out.errors) ADD_FAILURE() << e;
  EXPECT_EQ(out.total.not_exact, 0u);
  EXPECT_EQ(out.total.listed_alone, 0u);
  for (std::size_t p = 0; p < rejoin_trials::kPlaces; ++p) {
    const auto place = static_cast<rejoin_trials::Place>(p);
    const rejoin_trials::Figures& f = out.by_place[p];
    // Every kind of loss was tried and cut a message.
    EXPECT_GT(f.cut, 0u) << rejoin_trials::PlaceName(place);
    // Behind a message's own lost last block, another message's tail that
    // lost its block before looks like a continuation to every record the
    // blocks keep (bench: rejoin_figures prints how often it is taken).
    if (place != rejoin_trials::Place::kLast && place != rejoin_trials::Place::kDecoyAfterEnd) {
      EXPECT_EQ(f.wrong, 0u) << rejoin_trials::PlaceName(place);
    }
  }
  // A wrong join anywhere else would be counted under no place.
  for (const std::string& w : out.wrong_joins) {
    EXPECT_TRUE(w.rfind(rejoin_trials::PlaceName(rejoin_trials::Place::kLast), 0) == 0 ||
                w.rfind(rejoin_trials::PlaceName(rejoin_trials::Place::kDecoyAfterEnd), 0) == 0)
        << w;
  }
  // Where the message's own next piece lies behind a loss, it comes back
  // (not always: a neighbour's loss may zero the lost block's end).
  for (rejoin_trials::Place p :
       {rejoin_trials::Place::kSecond, rejoin_trials::Place::kMiddle,
        rejoin_trials::Place::kNextToLast, rejoin_trials::Place::kInterleaved}) {
    const rejoin_trials::Figures& f = out.by_place[static_cast<std::size_t>(p)];
    EXPECT_GT(f.right, 0u) << rejoin_trials::PlaceName(p);
  }
}

std::uint32_t Le32(const std::string& b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string Bytes(const tabrix::Message& m) {
  auto d = m.Data();
  return d.ok() ? std::string(d->begin(), d->end()) : std::string();
}

// One lost block at a time in a message laid out block after block: with
// the rejoin the message comes back whole but for that block's 512 bytes,
// which read as zeros and are marked; the fragment says where it went;
// without the rejoin nothing changes.
TEST(Rejoin, AMessageCutAtOneLostBlockComesBackWithItsTail) {
  forge::Options o;
  o.seed = 5;
  o.messages = 12;
  o.mix = forge::SizeMix::mixed;
  const forge::Forged f = forge::forge_in_memory(o);
  std::map<std::uint32_t, std::vector<std::uint32_t>> chains;
  for (const forge::Layout::Block& b : f.manifest.layout.blocks) {
    auto& c = chains[b.owner];
    if (c.size() <= b.index) c.resize(b.index + 1);
    c[b.index] = b.position;
  }
  std::vector<std::uint32_t> chain;
  for (const auto& [owner, c] : chains) {
    bool straight = c.size() >= 6;
    for (std::size_t k = 1; k < c.size() && straight; ++k) straight = c[k] == c[k - 1] + kBlock;
    if (straight) chain = c;
  }
  ASSERT_FALSE(chain.empty());
  for (std::size_t k : {std::size_t{1}, chain.size() / 2, chain.size() - 2}) {
    SCOPED_TRACE(k);
    std::string bytes = f.bytes;
    const std::uint32_t lost = chain[k];
    for (std::uint64_t s = lost / 512; s * 512 < lost + 16; ++s) {
      std::memset(&bytes[s * 512], 0, 512);
    }
    std::string expected;
    for (std::size_t j = 0; j < chain.size(); ++j) {
      if (j == k) {
        expected.append(512, '\0');
      } else {
        expected.append(bytes, chain[j] + 16, Le32(f.bytes, chain[j] + 8));
      }
    }
    const tabrix::Source source = tabrix::Source::FromMemory(bytes.data(), bytes.size());
    tabrix::OpenOptions options;
    options.rejoin = true;
    auto joined = tabrix::Folder::Open(source, options);
    auto plain = tabrix::Folder::Open(source);
    ASSERT_TRUE(joined.ok() && plain.ok());
    std::size_t at = tabrix::Message::kNotRejoined, tail = tabrix::Message::kNotRejoined;
    for (const tabrix::Message& m : *joined) {
      if (m.segments().empty()) continue;
      const std::uint64_t head = m.segments().front().offset - 16;
      if (head == chain[0]) at = m.index();
      if (head == chain[k + 1]) tail = m.index();
    }
    ASSERT_NE(at, tabrix::Message::kNotRejoined);
    ASSERT_NE(tail, tabrix::Message::kNotRejoined);
    const tabrix::Message& m = (*joined)[at];
    EXPECT_EQ(Bytes(m), expected);
    bool marked = false;
    for (const tabrix::Damage& d : m.damage()) {
      marked |=
          d.cause == tabrix::DamageCause::kRejoined && d.position == 512 * k && d.length == 512;
      EXPECT_NE(d.cause, tabrix::DamageCause::kCut);
    }
    EXPECT_TRUE(marked);
    EXPECT_EQ((*joined)[tail].kind(), tabrix::MessageKind::kFragment);
    EXPECT_EQ((*joined)[tail].rejoined_into(), at);
    EXPECT_EQ(joined->summary().rejoined, 1u);
    // Off: the chain ends at the lost block, the tail is a fragment of its own.
    EXPECT_EQ((*plain)[at].size(), 512 * k);
    EXPECT_EQ((*plain)[tail].rejoined_into(), tabrix::Message::kNotRejoined);
  }
}

}  // namespace
