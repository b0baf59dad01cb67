// Rejoins where joining is ambiguous by design: a cut message A and tails
// placed so that the blocks alone cannot tell A's own from another's. Each
// layout is built from a forged folder whose messages' blocks are laid out
// again by hand (every header records its own position, as the client
// writes them), with the folder's message tree kept and lost, A live and
// deleted, A's text multipart and single-part. A join is judged against the
// placement: right only where every piece is A's own, in order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forge/forge.h"
#include "layout/dbx_layout.h"
#include "tabrix/recovery.h"

namespace {

constexpr std::uint32_t kBlock = 528;
constexpr std::uint32_t kArea = 512;
constexpr std::size_t kLength = 7 * kArea + 300;  // 8 blocks
constexpr std::size_t kBlocks = (kLength + kArea - 1) / kArea;

// A message of exactly kLength bytes: multipart (a text part and a base64
// attachment, closed by its boundary) or plain text.
std::string Text(const std::string& name, const std::string& boundary, bool multipart) {
  std::string head = "Return-Path: <" + name + "@example.org>\r\nFrom: " + name + " <" + name +
                     "@example.org>\r\nTo: team@example.org\r\nSubject: notes from " + name +
                     "\r\nDate: Mon, 5 Feb 2001 10:00:00 +0000\r\nMessage-ID: <" + name +
                     ".1@example.org>\r\nMIME-Version: 1.0\r\n";
  const std::string prose = "the meeting moved to friday, bring the figures and the draft.\r\n";
  std::string out;
  if (!multipart) {
    out = head + "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    while (out.size() + prose.size() < kLength) out += prose;
    out += std::string(kLength - out.size() - 2, 'z') + "\r\n";
    return out;
  }
  const std::string d = "--" + boundary;
  const std::string top = head + "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary +
                          "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n" + d +
                          "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  std::string attachment = "\r\n" + d + "\r\nContent-Type: application/octet-stream; name=\"" +
                           name + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  for (int k = 0; k < 28; ++k) attachment += std::string(76, name[0]) + "\r\n";
  attachment += "QQ==\r\n\r\n" + d + "--\r\n";
  // The text part takes up what is left: lines of prose, then one shorter.
  std::string text;
  while (top.size() + text.size() + prose.size() + 8 + attachment.size() <= kLength) text += prose;
  text += std::string(kLength - top.size() - text.size() - attachment.size() - 2, 'z') + "\r\n";
  return top + text + attachment;
}

enum class Layout {
  kOwnTail,      // A's own tail behind the lost block (control)
  kTwoHeads,     // a tail that fits two heads
  kStepPicks,    // the tail's own step picks one head (control)
  kEqualTail,    // an unrelated tail of equal length behind A's lost block
  kSwapped,      // two cut messages, equal tails swapped
  kOldTextTail,  // A's lost last block held old text, another tail behind it
};

const char* Name(Layout l) {
  switch (l) {
    case Layout::kOwnTail:
      return "A's own tail (control)";
    case Layout::kTwoHeads:
      return "a tail that fits two heads";
    case Layout::kStepPicks:
      return "the tail's own step picks one head (control)";
    case Layout::kEqualTail:
      return "an unrelated tail of equal length";
    case Layout::kSwapped:
      return "two cut messages, equal tails swapped";
    case Layout::kOldTextTail:
      return "A's lost last block held old text, another tail behind it";
  }
  return "";
}

bool Control(Layout l) { return l == Layout::kOwnTail || l == Layout::kStepPicks; }

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
}

// Where each block of the written texts lies after the layout: a block's
// position, the message it belongs to ('A', 'B', ...) and its index.
struct Placed {
  char owner;
  std::size_t index;
};

class Builder {
 public:
  Builder(std::string bytes, bool freed) : bytes_(std::move(bytes)), freed_(freed) {}

  // A lost block: no header, old text to its end (not zeros, which would
  // say the message ended there).
  void Lose(std::uint32_t at) {
    static const std::string old = "old text of a message long gone, ";
    for (std::uint32_t k = 0; k < kBlock; ++k) bytes_[at + k] = old[k % old.size()];
  }

  // Block `index` of `text` at `at`, naming `next`.
  void Put(std::uint32_t at, char owner, const std::string& text, std::size_t index,
           std::uint32_t next) {
    const std::size_t from = index * kArea;
    const std::size_t used = std::min<std::size_t>(kArea, text.size() - from);
    std::memset(&bytes_[at], 0, kBlock);
    Put32(bytes_, at, at);
    if (freed_) {
      Put32(bytes_, at + 4, kBlock - 0x14);
      Put32(bytes_, at + 8, kBlock);
    } else {
      Put32(bytes_, at + 4, kArea);
      Put32(bytes_, at + 8, static_cast<std::uint32_t>(used));
    }
    Put32(bytes_, at + 12, next);
    std::memcpy(&bytes_[at + 16], text.data() + from, used);
    // A freed block's first 4 bytes are the free list's.
    if (freed_) std::memset(&bytes_[at + 16], 0, 4);
    placed_[at] = {owner, index};
  }

  // A chain: text's blocks [first, last] at `where`, the block after `last`
  // named as next (0 where `last` is the text's last).
  void Chain(char owner, const std::string& text, std::size_t first, std::size_t last,
             const std::vector<std::uint32_t>& where, std::uint32_t next_after = 0) {
    for (std::size_t i = first; i <= last; ++i) {
      const std::uint32_t next = i < last ? where[i - first + 1] : next_after;
      Put(where[i - first], owner, text, i, next);
    }
  }

  std::string& bytes() { return bytes_; }
  const std::map<std::uint32_t, Placed>& placed() const { return placed_; }

 private:
  std::string bytes_;
  bool freed_;
  std::map<std::uint32_t, Placed> placed_;
};

struct Variant {
  bool multipart;
  bool deleted;  // A (and B) deleted: freed chains, not in the tree
  bool tree_kept;
};

std::string VariantName(const Variant& v) {
  return std::string(v.multipart ? "multipart" : "single-part") +
         (v.deleted ? ", deleted" : ", live") + (v.tree_kept ? ", tree kept" : ", tree lost");
}

struct Result {
  std::size_t right = 0, wrong = 0;
  std::uint32_t right_evidence = 0;  // of A's right join
  std::vector<std::uint32_t> wrong_evidence;
  std::string detail;
};

// The forged folder behind every layout: A, a filler F whose blocks are the
// canvas the layouts are drawn on, B. With `deleted`, A and B are deleted
// (a seed that deletes them and not F).
struct Base {
  forge::Forged forged;
  std::uint32_t a_head = 0, b_head = 0, f_head = 0;
  std::vector<std::uint32_t> canvas;  // F's blocks but its first, one after another
};

std::optional<Base> MakeBase(const std::string& a, const std::string& b, bool deleted) {
  std::string filler =
      "Return-Path: <f@example.org>\r\nFrom: f@example.org\r\nSubject: filler\r\n\r\n";
  while (filler.size() < 70 * kArea)
    filler += "plain filler text that takes up room in the folder.\r\n";
  for (std::uint64_t seed = 1; seed < 200; ++seed) {
    forge::Options o;
    o.seed = seed;
    o.given = {a, filler, b};
    o.messages = 3;
    o.deleted = deleted ? 2 : 0;
    Base base;
    base.forged = forge::forge_in_memory(o);
    const auto& sources = base.forged.manifest.sources;
    if (sources.size() != 3) return std::nullopt;
    const bool want = deleted;
    if ((sources[0].state == forge::State::deleted) != want ||
        (sources[2].state == forge::State::deleted) != want ||
        sources[1].state != forge::State::live) {
      continue;
    }
    const auto chains = forge::block_chains(base.forged.manifest.layout);
    const std::vector<std::uint32_t>& f = chains.at(2);
    base.a_head = chains.at(1).front();
    base.b_head = chains.at(3).front();
    base.f_head = f.front();
    // The canvas: F's blocks, consecutive.
    for (std::size_t k = 1; k < f.size(); ++k) {
      if (f[k] != f[k - 1] + kBlock) break;
      base.canvas.push_back(f[k]);
    }
    return base;
  }
  return std::nullopt;
}

Result RunLayout(Layout layout, const Variant& v) {
  const std::string a = Text("alice", "----=_Part_A_0001_7f3e", v.multipart);
  const std::string b = Text("bruno", "----=_Part_B_0002_91c4", v.multipart);
  Result r;
  std::optional<Base> base = MakeBase(a, b, v.deleted);
  if (!base) {
    ADD_FAILURE() << "no forged folder for " << VariantName(v);
    return r;
  }
  EXPECT_EQ(base->forged.manifest.sources[0].length, kLength);
  EXPECT_EQ(base->forged.manifest.sources[2].length, kLength);
  const std::vector<std::uint32_t>& c = base->canvas;
  EXPECT_GE(c.size(), 60u);
  if (c.size() < 60) return r;
  Builder build(base->forged.bytes, v.deleted);
  for (std::uint32_t at : c) build.Lose(at);
  // F ends with its first block, whole: nothing of it is cut.
  {
    std::string& bytes = build.bytes();
    Put32(bytes, base->f_head + 12, 0);
    Put32(bytes, base->f_head + 8, kArea);
  }
  // A's blocks 1.. and B's lie on the canvas; their heads stay where the
  // forge put them. slots(first, step, n): n canvas positions.
  auto slots = [&](std::size_t first, std::size_t step, std::size_t n) {
    std::vector<std::uint32_t> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(c[first + k * step]);
    return out;
  };
  const std::size_t k = kBlocks / 2;  // the lost block of a cut in the middle
  auto head = [&](char owner, const std::string& text, std::uint32_t at, std::uint32_t next) {
    build.Put(at, owner, text, 0, next);
  };
  switch (layout) {
    case Layout::kOwnTail: {
      const auto s = slots(0, 1, kBlocks - 1);  // blocks 1..7
      head('A', a, base->a_head, s[0]);
      build.Chain('A', a, 1, k - 1, s, s[k - 1]);
      build.Chain('A', a, k + 1, kBlocks - 1, {s.begin() + k, s.end()});
      const auto t = slots(30, 1, kBlocks - 1);
      head('B', b, base->b_head, t[0]);
      build.Chain('B', b, 1, kBlocks - 1, t);
      break;
    }
    case Layout::kTwoHeads:
    case Layout::kStepPicks: {
      // A laid out every third block, cut where only its last block (or,
      // for the control, its last two, three blocks apart) follow the lost
      // one; a fragment of B laid out block after block whose lost next
      // block puts its own next where A's tail lies.
      const std::size_t cut = layout == Layout::kTwoHeads ? kBlocks - 2 : kBlocks - 3;
      const auto s = slots(1, 3, kBlocks - 1);  // A's blocks 1..7 at canvas 1, 4, 7, ...
      head('A', a, base->a_head, s[0]);
      build.Chain('A', a, 1, cut - 1, s, s[cut - 1]);
      build.Chain('A', a, cut + 1, kBlocks - 1, {s.begin() + cut, s.end()});
      const std::size_t tail_slot = 1 + 3 * cut;  // canvas index of A's block cut + 1
      build.Put(c[tail_slot - 2], 'B', b, 3, c[tail_slot - 1]);
      build.Put(base->b_head, 'B', b, 0, 0);
      break;
    }
    case Layout::kEqualTail: {
      const auto s = slots(0, 1, kBlocks - 1);
      head('A', a, base->a_head, s[0]);
      build.Chain('A', a, 1, k - 1, s, s[k - 1]);
      build.Chain('B', b, k + 1, kBlocks - 1, {s.begin() + k, s.end()});
      // B whole where it was written.
      const auto t = slots(20, 1, kBlocks - 1);
      head('B', b, base->b_head, t[0]);
      build.Chain('B', b, 1, kBlocks - 1, t);
      break;
    }
    case Layout::kSwapped: {
      const auto s = slots(0, 1, kBlocks - 1);
      const auto t = slots(20, 1, kBlocks - 1);
      head('A', a, base->a_head, s[0]);
      build.Chain('A', a, 1, k - 1, s, s[k - 1]);
      build.Chain('B', b, k + 1, kBlocks - 1, {s.begin() + k, s.end()});
      head('B', b, base->b_head, t[0]);
      build.Chain('B', b, 1, k - 1, t, t[k - 1]);
      build.Chain('A', a, k + 1, kBlocks - 1, {t.begin() + k, t.end()});
      break;
    }
    case Layout::kOldTextTail: {
      // A whole but its last block, lost; behind it B's tail, whose block
      // before is lost where B was written.
      const auto s = slots(0, 1, kBlocks - 1);
      head('A', a, base->a_head, s[0]);
      build.Chain('A', a, 1, kBlocks - 2, s, s[kBlocks - 2]);
      const auto behind = slots(kBlocks - 1, 1, kBlocks - 1 - k);  // right after A's lost block
      build.Chain('B', b, k + 1, kBlocks - 1, behind);
      const auto t = slots(30, 1, kBlocks - 1);
      head('B', b, base->b_head, t[0]);
      build.Chain('B', b, 1, k - 1, t, t[k - 1]);
      break;
    }
  }
  std::string& bytes = build.bytes();
  if (!v.tree_kept) std::memset(&bytes[0], 0, 512);
  const tabrix::Source source = tabrix::Source::FromMemory(bytes.data(), bytes.size());
  tabrix::OpenOptions options;
  options.rejoin = true;
  auto folder = tabrix::Folder::Open(source, options);
  EXPECT_TRUE(folder.ok());
  if (!folder.ok()) return r;
  for (const tabrix::Message& m : *folder) {
    const tabrix::Damage* join = nullptr;
    for (const tabrix::Damage& d : m.damage()) {
      if (d.cause == tabrix::DamageCause::kRejoined) join = &d;
    }
    if (join == nullptr || m.segments().empty()) continue;
    // Right: every located piece is one message's blocks in order, from 0.
    std::optional<char> owner;
    std::size_t next = 0;
    bool right = true;
    std::string pieces;
    for (const tabrix::Segment& s : m.segments()) {
      if (s.offset == tabrix::Segment::kNoOffset) {
        ++next;
        pieces += " lost";
        continue;
      }
      const auto at = build.placed().find(static_cast<std::uint32_t>(s.offset - 16));
      if (at == build.placed().end()) {
        right = false;
        pieces += " ?";
        continue;
      }
      pieces += std::string(" ") + at->second.owner + std::to_string(at->second.index);
      if (!owner) owner = at->second.owner;
      right &= *owner == at->second.owner && at->second.index == next;
      ++next;
    }
    std::uint32_t evidence = 0;
    for (const tabrix::Damage& d : m.damage()) {
      if (d.cause == tabrix::DamageCause::kRejoined) evidence |= d.evidence;
    }
    r.detail += pieces + " [" + tabrix::EvidenceText(evidence) + "]";
    if (right) {
      ++r.right;
      r.right_evidence |= evidence;
    } else {
      ++r.wrong;
      r.wrong_evidence.push_back(evidence);
    }
  }
  return r;
}

TEST(RejoinLayouts, NoWrongJoinWhereTheFolderHoldsEvidenceAgainstIt) {
  const Layout layouts[] = {Layout::kOwnTail,   Layout::kTwoHeads, Layout::kStepPicks,
                            Layout::kEqualTail, Layout::kSwapped,  Layout::kOldTextTail};
  for (const bool multipart : {true, false}) {
    for (const bool deleted : {false, true}) {
      for (const bool tree_kept : {true, false}) {
        const Variant v{multipart, deleted, tree_kept};
        for (const Layout layout : layouts) {
          SCOPED_TRACE(std::string(Name(layout)) + "; " + VariantName(v));
          const Result r = RunLayout(layout, v);
          const std::string seen = "joins:" + r.detail;
          if (Control(layout)) {
            // The controls keep their right join and say what it rests on:
            // the tree's length where the tree lists A, the closing of its
            // boundary where it is multipart.
            EXPECT_EQ(r.right, 1u) << seen;
            EXPECT_EQ(r.wrong, 0u) << seen;
            EXPECT_NE(r.right_evidence & tabrix::kByPosition, 0u) << seen;
            if (!deleted && tree_kept) {
              EXPECT_NE(r.right_evidence & tabrix::kByTreeLength, 0u) << seen;
            }
            if (multipart) {
              EXPECT_NE(r.right_evidence & tabrix::kByMimeStructure, 0u) << seen;
            }
            continue;
          }
          if (layout == Layout::kTwoHeads) {
            EXPECT_EQ(r.right + r.wrong, 0u) << "nothing joined on a guess; " << seen;
            continue;
          }
          if (multipart) {
            // Another message's parts behind A's lost block: never joined.
            EXPECT_EQ(r.wrong, 0u) << seen;
            continue;
          }
          // Plain text offers nothing to refute the join with: a wrong one
          // may be made, but never claims the text as its proof.
          for (std::uint32_t e : r.wrong_evidence) {
            EXPECT_EQ(e & (tabrix::kByMimeStructure | tabrix::kByEncoding), 0u) << seen;
            if (deleted || !tree_kept) {
              EXPECT_EQ(e, tabrix::kByPosition) << "a likely join, marked so; " << seen;
            }
          }
        }
      }
    }
  }
}

}  // namespace
