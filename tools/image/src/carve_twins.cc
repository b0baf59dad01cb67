#include "carve_twins.h"

#include <algorithm>

#include "layout/dbx_layout.h"

namespace tabrix_image {
namespace {

constexpr std::uint32_t kHeader = sizeof(dbx_layout::DataBlockHeader);
constexpr std::uint32_t kBlock = dbx_layout::kFreedBlockTotal;
// Twins weighed for one pair at most: forged bytes could offer millions;
// past it the pair counts as contested.
constexpr std::size_t kMostWeighed = 64;
// Places between two blocks where a piece may end, weighed at most: those
// nearest the second block.
constexpr std::size_t kMostPlaces = 8;
// Blocks looked at before a twin for one of its folder's.
constexpr std::size_t kMostLooked = 1024;

bool HasBlockAt(const std::vector<Block>& b, std::uint64_t pos, std::uint64_t own) {
  auto it = std::lower_bound(b.begin(), b.end(), pos,
                             [](const Block& x, std::uint64_t v) { return x.pos() < v; });
  return it != b.end() && it->pos() == pos && it->own == own;
}

std::uint64_t Cell(const PieceGrid& g, std::uint64_t pos) {
  return pos < g.offset ? 0 : (pos - g.offset) / g.unit + 1;
}

}  // namespace

PieceGrid GridAt(const CarveInput& input, std::uint64_t pos) {
  for (const CarveInput::ClusterArea& a : input.clusters) {
    if (a.offset <= pos && pos < a.offset + a.length && a.cluster != 0) {
      return {a.offset, a.cluster, true};
    }
  }
  return {};
}

TwinStarts::TwinStarts(const std::vector<Block>& blocks, const CarveInput& input,
                       const std::vector<bool>* may_start)
    : blocks_(blocks), input_(input) {
  if (may_start == nullptr) return;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& x = blocks[i];
    if (i >= may_start->size() || !(*may_start)[i]) continue;
    if (x.pos() >= kBlock && x.own >= kBlock &&
        HasBlockAt(blocks, x.pos() - kBlock, x.own - kBlock))
      continue;
    starts_.emplace_back(x.own, static_cast<std::uint32_t>(i));
  }
  std::sort(starts_.begin(), starts_.end());
}

bool TwinStarts::Contested(const Block& x, const Block& y) const {
  const PieceGrid g = GridAt(input_, x.pos());
  const std::uint64_t last = y.pos() + kHeader - 1;
  // Both in one cluster: no piece ends between them.
  if (y.pos() <= x.pos() || Cell(g, x.pos()) == Cell(g, last)) return false;
  // The places nearest y where x's piece may end.
  std::vector<std::uint64_t> ends;
  for (std::uint64_t at = (last - g.offset) / g.unit * g.unit + g.offset;
       at > x.pos() && ends.size() < kMostPlaces; at -= g.unit) {
    ends.push_back(at);
  }
  auto range = std::equal_range(
      starts_.begin(), starts_.end(), std::make_pair(y.own, std::uint32_t{0}),
      [](const std::pair<std::uint32_t, std::uint32_t>& a,
         const std::pair<std::uint32_t, std::uint32_t>& c) { return a.first < c.first; });
  std::size_t weighed = 0;
  for (auto it = range.first; it != range.second; ++it) {
    const Block& h = blocks_[it->second];
    if (&h == &y || h.delta() == x.delta() || h.fixed() != y.fixed()) continue;
    if (++weighed > kMostWeighed) return true;
    const PieceGrid gh = GridAt(input_, h.pos());
    if (gh.unit != g.unit || gh.known != g.known) continue;
    for (const std::uint64_t end : ends) {
      // The same place in h's folder: a place where a piece may begin
      // there, with no block of h's folder in the cluster before it or
      // between it and h (its folder would go on across it).
      const std::int64_t there = h.delta() + (static_cast<std::int64_t>(end) - x.delta());
      if (there < static_cast<std::int64_t>(gh.offset) ||
          (static_cast<std::uint64_t>(there) - gh.offset) % gh.unit != 0) {
        continue;
      }
      const auto from = static_cast<std::uint64_t>(there);
      if (!FrameHasBlockIn(h.delta(), from > gh.unit ? from - gh.unit : 0, h.pos())) return true;
    }
  }
  return false;
}

bool TwinStarts::FrameHasBlockIn(std::int64_t delta, std::uint64_t from, std::uint64_t to) const {
  auto it = std::lower_bound(blocks_.begin(), blocks_.end(), from,
                             [](const Block& x, std::uint64_t v) { return x.pos() < v; });
  // Genuine blocks lie 528 bytes apart at least; past this many, forged
  // headers, and the chain is left as it runs.
  std::size_t looked = 0;
  for (; it != blocks_.end() && it->pos() < to; ++it) {
    if (it->delta() == delta || ++looked > kMostLooked) return true;
  }
  return false;
}

}  // namespace tabrix_image
