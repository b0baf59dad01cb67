#include "tabrix/joins.h"

#include <algorithm>

#include "layout/dbx_layout.h"

namespace tabrix {

namespace {

constexpr std::uint32_t kBlock = dbx_layout::kFreedBlockTotal;
constexpr std::uint32_t kArea = dbx_layout::kDataAreaSize;
// Messages written side by side interleave their blocks; more than a few
// at once is no layout the client makes.
constexpr std::uint32_t kWidestStride = 4;

}  // namespace

std::uint32_t OwnBehindLostBlock(const ChainCut& cut) {
  if (cut.next <= cut.last_own) return 0;
  const std::uint32_t step = cut.next - cut.last_own;
  if (step % kBlock != 0 || step / kBlock > kWidestStride) return 0;
  if (cut.next > UINT32_MAX - step) return 0;
  return cut.next + step;
}

std::string WhyNoJoin(const ChainCut& cut, const PieceHead& head, JoinWay way) {
  if (head.freed != cut.freed) return "a block of the other kind";
  if (head.starts_message) return "it starts a message of its own";
  if (!cut.freed && cut.last_used != kArea) return "the block before it is not full";
  if (way == JoinWay::kNamedBlock) {
    if (head.own != cut.next) return "it records another offset";
    return "";
  }
  const std::uint32_t want = OwnBehindLostBlock(cut);
  if (want == 0) return "the chain's last step says nothing of where its next block lies";
  if (!cut.lost_place_empty) return "a block lies where the lost one would";
  if (cut.lost_ends_in_zeros) return "the lost block ends in zeros: the message ended there";
  if (head.own != want) return "it records another offset";
  // Its own step must be the chain's: a piece of a message laid out another
  // way is another message's.
  if (head.next != 0 && head.next - head.own != want - cut.next) {
    return "its blocks are laid out unlike the chain's";
  }
  return "";
}

bool BlockEndsInZeros(const Source& source, std::uint64_t block_position) {
  constexpr std::size_t kTail = 16;
  const std::uint64_t from = block_position + kBlock - kTail;
  unsigned char tail[kTail];
  const Source::ReadResult r = source.Read(from, tail, kTail);
  std::size_t seen = 0;
  for (std::size_t k = 0; k < r.bytes; ++k) {
    bool unreadable = false;
    for (const ByteRun& u : r.unreadable) {
      unreadable |= u.offset <= from + k && from + k < u.offset + u.length;
    }
    if (unreadable) continue;
    if (tail[k] != 0) return false;
    ++seen;
  }
  return seen != 0;
}

std::vector<JoinDecision> DecideJoins(const std::vector<std::vector<std::size_t>>& fits,
                                      const std::vector<std::size_t>& own_piece) {
  std::vector<JoinDecision> out(fits.size());
  // Each cut chain's candidates once, its own piece left out.
  std::vector<std::vector<std::size_t>> clean(fits.size());
  std::vector<std::size_t> wanted;  // every candidate once per cut chain that it fits
  for (std::size_t c = 0; c < fits.size(); ++c) {
    for (std::size_t p : fits[c]) {
      if (c >= own_piece.size() || p != own_piece[c]) clean[c].push_back(p);
    }
    std::sort(clean[c].begin(), clean[c].end());
    clean[c].erase(std::unique(clean[c].begin(), clean[c].end()), clean[c].end());
    wanted.insert(wanted.end(), clean[c].begin(), clean[c].end());
  }
  std::sort(wanted.begin(), wanted.end());
  for (std::size_t c = 0; c < fits.size(); ++c) {
    if (clean[c].empty()) {
      if (!fits[c].empty()) out[c].why_apart = "the chain's own first block";
      continue;
    }
    if (clean[c].size() > 1) {
      out[c].why_apart = std::to_string(clean[c].size()) + " candidates fit";
      continue;
    }
    const std::size_t p = clean[c].front();
    const auto range = std::equal_range(wanted.begin(), wanted.end(), p);
    if (range.second - range.first > 1) {
      out[c].why_apart = "another cut chain fits it as well";
      continue;
    }
    out[c].piece = p;
  }
  return out;
}

}  // namespace tabrix
