// The joining rule (tabrix/joins.h) by itself, and the rejoin it drives on
// forged folders with blocks lost on purpose.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "forge/forge.h"
#include "layout/dbx_layout.h"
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

TEST(JoinRule, ALengthRecordedElsewhereKeepsApartWhatDisagrees) {
  struct Case {
    const char* what;
    std::uint64_t joined;
    bool freed, cut;
    std::uint64_t recorded;
    bool agrees;
  } cases[] = {
      {"the message's own tail", 3000, false, false, 3000, true},
      {"another message's tail behind a lost last block", 3000, false, false, 2100, false},
      {"one byte longer than recorded", 3001, false, false, 3000, false},
      {"cut again: the message goes on", 3072, false, true, 4000, true},
      {"cut again, yet as long as recorded", 3072, false, true, 3072, false},
      {"freed: the last block's 512 hold 1 of its bytes", 3072, true, false, 2561, true},
      {"freed: all 512", 3072, true, false, 3072, true},
      {"freed: a block more than recorded", 3072, true, false, 2560, false},
      {"freed: longer than counted", 3072, true, false, 3073, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tabrix::LengthAgrees(c.joined, c.freed, c.cut, c.recorded), c.agrees) << c.what;
  }
}

TEST(JoinRule, AMultipartMessageRefusesAPieceOfAnotherMessagesParts) {
  const std::string head =
      "From: a@example.org\r\nSubject: s\r\nContent-Type: multipart/mixed;\r\n"
      "\tboundary=\"----=_Part_OWN_0001\"\r\n\r\n"
      "This is a multi-part message in MIME format.\r\n\r\n------=_Part_OWN_0001\r\n"
      "Content-Type: text/plain\r\n\r\nsome text that goes on\r\n";
  const std::string foreign_part =
      "ds on\r\n------=_Part_OTHER_777\r\nContent-Type: image/png\r\n\r\niVBORw0KGgo=\r\n";
  struct Case {
    const char* what;
    std::string before, piece;
    bool agrees;
  } cases[] = {
      {"its own parts", head, "ds on\r\n------=_Part_OWN_0001\r\nContent-Type: x/y\r\n\r\nQQ==\r\n",
       true},
      {"its own closing delimiter", head, "ds on\r\n------=_Part_OWN_0001--\r\n", true},
      {"another message's part", head, foreign_part, false},
      {"another message's closing delimiter", head, "xx\r\nAAAA\r\n------=_Part_OTHER_777--\r\n",
       false},
      {"a nested part whose header was lost, closing in its own", head,
       foreign_part + "------=_Part_OTHER_777--\r\n------=_Part_OWN_0001--\r\n", true},
      {"a nested part the piece declares", head,
       "ds on\r\nContent-Type: multipart/alternative; boundary=\"=_Nested_0042\"\r\n\r\n"
       "--=_Nested_0042\r\nContent-Type: text/html\r\n\r\n<p>\r\n",
       true},
      {"text that only looks like delimiters", head,
       "ds on\r\n----- Original Message -----\r\nContent-Type: none\r\n-----------\r\n--\r\n",
       true},
      {"no delimiter at all", head, "ds on\r\nmore text\r\n", true},
      {"a single-part message has no parts to open",
       "From: a@example.org\r\nContent-Type: text/plain\r\n\r\nhello\r\n", foreign_part, false},
      {"a single-part message quoting a boundary it declares",
       "From: a@example.org\r\n\r\n> Content-Type: multipart/mixed; "
       "boundary=\"----=_Part_OTHER_777\"\r\n",
       foreign_part, true},
      {"a deleted message: its first bytes lost to the free list",
       std::string(4, '\0') + head.substr(4), foreign_part, false},
      {"a header that garbage swallowed, its parts seen before",
       "From: a@example.org\r\n\tx\x01\x02\r\n\r\n\r\n------=_Part_OWN_0001\r\nContent-Type: "
       "text/plain\r\n\r\nab\r\n",
       foreign_part, false},
      {"a header that garbage swallowed, no part seen",
       "From: a@example.org\r\n\tx\x01\x02\r\n\r\nab\r\n", foreign_part, true},
      {"a header not whole before the lost block",
       "From: a@example.org\r\nContent-Type: multipart/mixed; "
       "boundary=\"----=_Part_OWN_0001\"\r\nX-",
       foreign_part, true},
      {"a header that damage zeroed in part",
       std::string("From: a@example.org\r\nTo: b@ex\0\0\0\0\r\n", 32) +
           "Subject: s\r\n\r\ntext\r\n",
       foreign_part, true},
      {"a header that damage zeroed in part, the message's own parts seen behind it",
       std::string("From: a@example.org\r\nTo: b@ex\0\0\0\0\r\n", 32) +
           head.substr(head.find("Content")),
       foreign_part, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tabrix::MimeAgrees(c.before, c.piece), c.agrees) << c.what;
  }
}

// Every text check at once: the MIME structure (parts opened, a boundary
// closed where the message ends) and the line shape of base64 and
// quoted-printable bodies across a lost block of 512 bytes.
TEST(JoinRule, TheTextAcrossTheGapRefutesOrSupportsAJoin) {
  // Base64 lines of 76 characters: the lines behind the gap start where the
  // lines before it put them, 78 bytes apart.
  auto base64_lines = [](std::size_t n, char c) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += std::string(76, c) + "\r\n";
    return out;
  };
  const std::string single =
      "From: a@example.org\r\nContent-Type: application/pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  const std::string before = single + base64_lines(10, 'Q') + "QUJD";  // 4 into a line
  // The gap is 512 bytes: 4 + 512 = 516 = 6 * 78 + 48, so the piece's
  // first line break comes 78 - 48 - 2 = 28 bytes in.
  const std::string aligned = std::string(28, 'R') + "\r\n" + base64_lines(3, 'R') + "QQ==\r\n";
  const std::string shifted = std::string(20, 'R') + "\r\n" + base64_lines(3, 'R');
  const std::string multipart_head =
      "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=\"=_own_boundary_1\"\r\n\r\n"
      "--=_own_boundary_1\r\nContent-Type: text/plain\r\n\r\nsome text\r\n";
  const std::string qp =
      "From: a@example.org\r\nContent-Type: text/plain\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe and more=\r\ntext";
  struct Case {
    const char* what;
    std::string before, piece;
    bool ends;
    bool refuted;
    std::uint32_t evidence;
  } cases[] = {
      {"base64 lines where the lines before put them", before, aligned, true, false,
       tabrix::kByEncoding},
      {"base64 lines shifted: another body's", before, shifted, false, true, 0},
      {"base64 lines of another length", before,
       std::string(28, 'R') + "\r\n" + std::string(60, 'R') + "\r\n" + base64_lines(2, 'R'), false,
       true, 0},
      {"text where the base64 body runs to the end", before,
       std::string(28, 'R') + "\r\nDear all, the meeting is moved.\r\n", false, true, 0},
      {"lost bytes in the piece say nothing", before,
       std::string(28, 'R') + "\r\n" + std::string(40, '\0') + "\r\n", false, false, 0},
      {"a multipart message's own closing delimiter", multipart_head,
       "text\r\n--=_own_boundary_1--\r\n", true, false, tabrix::kByMimeStructure},
      {"a multipart message ends without closing", multipart_head, "more plain text\r\nbye\r\n",
       true, true, 0},
      {"the gap held the closing delimiter's start", multipart_head, "dary_1--\r\n\r\n", true,
       false, tabrix::kByMimeStructure},
      {"cut again: the closing may come later", multipart_head, "more plain text\r\nbye\r\n", false,
       false, 0},
      {"quoted-printable lines within 76 characters", qp, "s here=\r\nand =3D there\r\n", true,
       false, 0},
      {"a line too long for quoted-printable", qp, "x\r\n" + std::string(90, 'a') + "\r\n", true,
       true, 0},
      {"an '=' that quoted-printable never leaves bare", qp, "x\r\na = b, c = d\r\n", true, true,
       0},
  };
  for (const Case& c : cases) {
    tabrix::JoinText text;
    text.before = c.before;
    text.gap = 512;
    text.piece = c.piece;
    text.piece_ends = c.ends;
    const tabrix::TextJudgement j = tabrix::JudgeJoinText(text);
    EXPECT_EQ(j.refuted, c.refuted) << c.what << ": " << j.why;
    if (!c.refuted) {
      EXPECT_EQ(j.evidence, c.evidence) << c.what;
    }
  }
}

// A piece that goes on inside a header, no bytes lost between (a carved
// piece that continues the very block the chain names): up to the header's
// end its lines are header lines, the first read on from the line the text
// before ends in. Behind a lost block the header may end in the gap, and
// nothing is said.
TEST(JoinRule, APieceThatGoesOnInsideAHeaderGoesOnWithHeaderLines) {
  const std::string top = "From: a@example.org\r\nTo: b@example.org\r\nSubject: fig";
  const std::string part_head =
      "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=\"=_own_boundary_1\"\r\n\r\n"
      "--=_own_boundary_1\r\nContent-Type: text/plain\r\n\r\nsome text\r\n"
      "--=_own_boundary_1\r\nContent-Type: application/octet-stream;\r\n\tname=\"a.b";
  const std::string base64 = std::string(76, 'Q') + "\r\n" + std::string(76, 'Q') + "\r\n";
  struct Case {
    const char* what;
    std::string before, piece;
    std::uint64_t gap;
    bool deleted;
    bool refuted;
  } cases[] = {
      {"the message's header goes on", top,
       "ures\r\nDate: Mon, 5 Feb 2001 10:00:00 +0000\r\n\r\nbody text\r\n", 0, false, false},
      {"another message's body where the header goes on", top,
       "ures of the week\r\nand the draft, as agreed\r\n", 0, false, true},
      {"a part's header goes on, then its body", part_head,
       "in\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64 + "--=_own_boundary_1--\r\n", 0,
       false, false},
      {"another body where a part's header goes on", part_head,
       "QUJD\r\n" + base64 + "--=_own_boundary_1--\r\n", 0, false, true},
      {"the header's line break split between the two", top + "ures\r",
       "\nX-Mailer: m\r\n\r\nbody\r\n", 0, false, false},
      {"the header ends at the piece's start", top + "ures\r\n", "\r\nbody text, no field\r\n", 0,
       false, false},
      {"behind a lost block the header may have ended", part_head,
       "QUJD\r\n" + base64 + "--=_own_boundary_1--\r\n", 512, false, false},
      {"lost bytes in a line say nothing", top,
       std::string(4, '\0') + "res of the week\r\nDate: x\r\n\r\nbody\r\n", 0, true, false},
      {"a header damage left unreadable says nothing", "From: a@example.org\r\ngarbage line\r\nSub",
       "ject of the week\r\nand more text\r\n", 0, false, false},
  };
  for (const Case& c : cases) {
    tabrix::JoinText text;
    text.before = c.before;
    text.gap = c.gap;
    text.piece = c.piece;
    text.piece_ends = false;
    text.unknown_end = c.deleted;
    const tabrix::TextJudgement j = tabrix::JudgeJoinText(text);
    EXPECT_EQ(j.refuted, c.refuted) << c.what << ": " << j.why;
  }
}

// A deleted message's blocks lose their first 4 bytes to the free list, and
// its last block keeps old text behind its own: its own delimiter may show
// with a hole in it or cut short, and a foreign one in its last block may
// be old text.
TEST(JoinRule, ADeletedMessagesTextIsJudgedWithItsLostBytes) {
  const std::string head =
      "From: a@example.org\r\nContent-Type: multipart/alternative;\r\n"
      "\tboundary=\"----=_NextPart_000_89DD_F6EE8CD3.286F290B\"\r\n\r\n"
      "------=_NextPart_000_89DD_F6EE8CD3.286F290B\r\nContent-Type: text/plain\r\n\r\ntext\r\n";
  const std::string single = "From: a@example.org\r\nContent-Type: text/plain\r\n\r\nhello\r\n";
  // A block of text: 512 bytes, its first 4 lost; `text` at its start, or
  // at its end.
  auto block = [](const std::string& text) {
    std::string b = std::string(4, '\0') + text;
    b.resize(512, 'o');
    return b;
  };
  auto ending = [](const std::string& text) {
    return std::string(4, '\0') + std::string(512 - 6 - text.size(), 'o') + "\r\n" + text;
  };
  const std::string foreign =
      "\r\n------=_NextPart_000_E271_F302FBAC.9022E86A\r\nContent-Type: image/png\r\n\r\n";
  struct Case {
    const char* what;
    std::string before, piece;
    bool refuted;
    std::uint32_t evidence;
  } cases[] = {
      {"its closing delimiter with a hole where a block began", head,
       ending("------=_NextPart_000_89") + std::string(4, '\0') + "6EE8CD3.286F290B--\r\nold text",
       false, tabrix::kByMimeStructure},
      {"its closing delimiter cut by the free list, old text behind", head,
       ending("------=_NextPart_000_89DD_F6EE8CD3.286F290B-") + std::string(4, '\0') +
           "est problem\r\n",
       false, tabrix::kByMimeStructure},
      {"too little of it known", head,
       ending("------=_Next") + std::string(4, '\0') + "old text\r\n", true, 0},
      {"another message's part in its last block: old text", single,
       block("more text\r\n" + foreign), false, 0},
      {"another message's part in a block before its last", single,
       block("more text\r\n" + foreign) + block("the end\r\n"), true, 0},
  };
  for (const Case& c : cases) {
    tabrix::JoinText text;
    text.before = c.before;
    text.gap = 512;
    text.piece = c.piece;
    text.piece_ends = true;
    text.unknown_end = true;
    const tabrix::TextJudgement j = tabrix::JudgeJoinText(text);
    EXPECT_EQ(j.refuted, c.refuted) << c.what << ": " << j.why;
    if (!c.refuted) {
      EXPECT_EQ(j.evidence, c.evidence) << c.what;
    }
  }
}

// Forged folders (reused blocks, interleaved chains, deleted messages) with
// blocks lost at chosen places and decoys: no join may take another
// message's piece, and what is joined is the written blocks byte for byte,
// the lost ones as zeros.
TEST(Rejoin, JoinsOnlyAMessagesOwnPiecesByteForByte) {
  // Seeds 1 to 20, and those where a message's own lost last block, reused,
  // lay before another message's tail.
  const std::pair<std::uint64_t, std::uint64_t> seeds[] = {{1, 20}, {35, 38}, {46, 50}};
  for (const rejoin_trials::Tree tree : {rejoin_trials::Tree::kKept, rejoin_trials::Tree::kLost}) {
    const bool kept = tree == rejoin_trials::Tree::kKept;
    SCOPED_TRACE(kept ? "the message tree kept" : "the message tree lost");
    rejoin_trials::Figures by_place[rejoin_trials::kPlaces];
    rejoin_trials::Figures total;
    std::vector<std::string> wrong_joins;
    for (const auto& [first, last] : seeds) {
      const rejoin_trials::Outcome out = rejoin_trials::Run(first, last, tree);
      for (const std::string& e : out.errors) ADD_FAILURE() << e;
      for (std::size_t p = 0; p < rejoin_trials::kPlaces; ++p) by_place[p].Add(out.by_place[p]);
      total.Add(out.total);
      wrong_joins.insert(wrong_joins.end(), out.wrong_joins.begin(), out.wrong_joins.end());
    }
    EXPECT_EQ(total.not_exact, 0u);
    EXPECT_EQ(total.listed_alone, 0u);
    for (std::size_t p = 0; p < rejoin_trials::kPlaces; ++p) {
      const auto place = static_cast<rejoin_trials::Place>(p);
      const rejoin_trials::Figures& f = by_place[p];
      // Every kind of loss was tried and cut a message.
      EXPECT_GT(f.cut, 0u) << rejoin_trials::PlaceName(place);
      // Behind a message's own lost last block, another message's tail that
      // lost its block before looks like a continuation to every record the
      // blocks keep: the length the tree records tells it apart, and, tree
      // or no tree, the text (another message's parts, a boundary left
      // open, an encoding's lines out of step) in these folders.
      EXPECT_EQ(f.wrong, 0u) << rejoin_trials::PlaceName(place);
    }
    for (const std::string& w : wrong_joins) ADD_FAILURE() << w;
    // Where the message's own next piece lies behind a loss, it comes back
    // (not always: a neighbour's loss may zero the lost block's end).
    for (rejoin_trials::Place p :
         {rejoin_trials::Place::kSecond, rejoin_trials::Place::kMiddle,
          rejoin_trials::Place::kNextToLast, rejoin_trials::Place::kInterleaved,
          rejoin_trials::Place::kDecoyAfterEnd}) {
      const rejoin_trials::Figures& f = by_place[static_cast<std::size_t>(p)];
      EXPECT_GT(f.right, 0u) << rejoin_trials::PlaceName(p);
    }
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
  const std::map<std::uint32_t, std::vector<std::uint32_t>> chains =
      forge::block_chains(f.manifest.layout);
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

// A live message whose own last block is lost, reused (old text at its end,
// not zeros), with another message's tail behind it that lost its block
// before as well: every record of the blocks says continuation. The tree's
// length refuses it; a true tail whose length adds up is still joined, and
// a folder whose tree is damaged joins as the blocks alone say.
TEST(Rejoin, TheTreesLengthRefusesAnotherMessagesTailAndKeepsATrueOne) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    forge::Options o;
    o.seed = seed;
    o.messages = 30;
    o.mix = forge::SizeMix::mixed;
    o.deleted = 6;
    o.fragmentation = 0.35;  // reused blocks: another message's block behind a last one
    o.interleaved = 6;
    const forge::Forged f = forge::forge_in_memory(o);
    std::map<std::uint32_t, std::vector<std::uint32_t>> chains =
        forge::block_chains(f.manifest.layout);
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> at;  // owner, index
    for (const forge::Layout::Block& b : f.manifest.layout.blocks)
      at[b.position] = {b.owner, b.index};
    auto live = [&](std::uint32_t owner) {
      return f.manifest.sources[owner - 1].state == forge::State::live;
    };
    // The decoy: message a, its last step a plain one, and where that step
    // leads from its last block a later block of message b, laid out alike.
    std::uint32_t a = 0, b_before = 0;
    for (const auto& [owner, c] : chains) {
      const std::size_t n = c.size();
      if (a != 0 || n < 3 || !live(owner)) continue;
      const std::uint32_t step = c[n - 1] - c[n - 2];
      if (c[n - 1] < c[n - 2] || (step != kBlock && step != 2 * kBlock)) continue;
      const auto behind = at.find(c[n - 1] + step);
      if (behind == at.end() || behind->second.second == 0 || !live(behind->second.first)) continue;
      const std::vector<std::uint32_t>& bc = chains[behind->second.first];
      const std::size_t k = behind->second.second;
      const std::uint32_t before = bc[k - 1];
      if (before == c[n - 1] || (k + 1 < bc.size() && bc[k + 1] != bc[k] + step)) continue;
      a = owner;
      b_before = before;
    }
    // The true tail: a third message, a middle block lost.
    std::uint32_t t = 0;
    for (const auto& [owner, c] : chains) {
      const std::size_t n = c.size();
      if (t != 0 || owner == a || n < 4 || !live(owner)) continue;
      if (c[n / 2] != c[n / 2 - 1] + kBlock || c[n / 2 + 1] != c[n / 2] + kBlock) continue;
      if (at[c[n / 2 - 1] + 2 * kBlock].first != owner) continue;
      t = owner;
    }
    if (a == 0 || t == 0 || at[b_before].first == t) continue;
    const std::vector<std::uint32_t>& ac = chains[a];
    const std::vector<std::uint32_t>& tc = chains[t];
    std::string bytes = f.bytes;
    // Reused: the old text of another message fills a's last block.
    const std::uint32_t a_last = ac.back();
    const std::uint32_t used = Le32(bytes, a_last + 8);
    ASSERT_LT(used, 512u);
    std::memset(&bytes[a_last + 16 + used], 'x', 512 - used);
    for (std::uint32_t lost : {a_last, b_before, tc[tc.size() / 2]}) {
      std::memset(&bytes[lost], 0, 16);
    }
    auto open = [](const std::string& b) {
      const tabrix::Source source = tabrix::Source::FromMemory(b.data(), b.size());
      tabrix::OpenOptions options;
      options.rejoin = true;
      auto folder = tabrix::Folder::Open(source, options);
      EXPECT_TRUE(folder.ok());
      std::map<std::uint64_t, tabrix::Message> by_head;
      for (const tabrix::Message& m : *folder) {
        if (!m.segments().empty()) by_head.emplace(m.segments().front().offset - 16, m);
      }
      return by_head;
    };
    auto rejoined = [](const tabrix::Message& m) {
      for (const tabrix::Damage& d : m.damage()) {
        if (d.cause == tabrix::DamageCause::kRejoined) return true;
      }
      return false;
    };
    // The tree damaged (its root lost): the decoy fits by every record of
    // the blocks and is taken. This is what the tree's length stands against.
    std::string no_tree = bytes;
    std::memset(&no_tree[offsetof(dbx_layout::FileHeader, root)], 0, 4);
    {
      const auto by_head = open(no_tree);
      ASSERT_EQ(by_head.count(ac[0]), 1u);
      if (!rejoined(by_head.at(ac[0]))) continue;  // the parts told it apart already
      EXPECT_TRUE(rejoined(by_head.at(tc[0])));
    }
    const auto by_head = open(bytes);
    const tabrix::Message& decoyed = by_head.at(ac[0]);
    EXPECT_FALSE(rejoined(decoyed));
    EXPECT_EQ(decoyed.size(), 512u * (ac.size() - 1));
    const tabrix::Message& tail = by_head.at(a_last + (a_last - ac[ac.size() - 2]));
    EXPECT_EQ(tail.kind(), tabrix::MessageKind::kFragment);
    EXPECT_EQ(tail.rejoined_into(), tabrix::Message::kNotRejoined);
    const tabrix::Message& whole = by_head.at(tc[0]);
    EXPECT_TRUE(rejoined(whole));
    EXPECT_EQ(whole.size(), f.manifest.sources[t - 1].length);
    return;
  }
  FAIL() << "no seed gave a decoy that the blocks alone take";
}

}  // namespace

namespace {

// The bytes of pieces found on a medium are kept only where the medium
// places them; each stretch outside becomes zeros of no offset, marked
// unproven at its place in the message.
TEST(JoinRule, BytesOutsideWhatTheMediumProvesBecomeMarkedZeros) {
  using tabrix::Segment;
  const std::uint64_t none = Segment::kNoOffset;
  const std::vector<tabrix::ByteRun> proven = {{1000, 1000}, {5000, 1000}};
  struct Case {
    const char* what;
    std::vector<Segment> in, out;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> marks;  // position, length
  } cases[] = {
      {"all proven", {{1000, 500}, {5200, 300}}, {{1000, 500}, {5200, 300}}, {}},
      {"read on past a proven run", {{1800, 400}}, {{1800, 200}, {none, 200}}, {{200, 200}}},
      {"across the gap between runs",
       {{1900, 3200}},
       {{1900, 100}, {none, 3000}, {5000, 100}},
       {{100, 3000}}},
      {"a lost block stays, the stretch behind it is marked",
       {{1500, 100}, {none, 512}, {6000, 50}},
       {{1500, 100}, {none, 562}},
       {{612, 50}}},
      {"nothing proven", {{3000, 10}}, {{none, 10}}, {{0, 10}}},
  };
  // Where a piece may end inside a block's text: at the first multiple of
  // the unit past its start, unless what lies behind proves it goes on.
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10010, 512, 512, false), 0x200u - 0x10u);
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10010, 512, 512, true), 512u);
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10010, 100, 512, false), 100u);   // ends before it
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10010, 512, 4096, false), 512u);  // no boundary inside
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10F10, 512, 4096, false), 0xF0u);
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10200, 512, 512, false), 512u);  // starts at one
  // The block's 16-byte header found in the piece: a place inside it, or at
  // the text's start, leaves the text to whatever piece goes on there.
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10200, 512, 512, false, 16), 0u);
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10208, 512, 512, false, 16), 0u);
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10208, 512, 512, true, 16), 512u);
  EXPECT_EQ(tabrix::ProvenTextBytes(0x10210, 512, 512, false, 16), 0x1F0u);
  for (const Case& c : cases) {
    std::vector<Segment> segments = c.in;
    const std::vector<tabrix::Damage> marks = tabrix::KeepProvenBytes(segments, proven);
    EXPECT_EQ(segments, c.out) << c.what;
    ASSERT_EQ(marks.size(), c.marks.size()) << c.what;
    for (std::size_t k = 0; k < marks.size(); ++k) {
      EXPECT_EQ(marks[k].position, c.marks[k].first) << c.what;
      EXPECT_EQ(marks[k].length, c.marks[k].second) << c.what;
      EXPECT_EQ(marks[k].cause, tabrix::DamageCause::kUnproven) << c.what;
    }
  }
}

}  // namespace
