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

TwinStarts::TwinStarts(const std::vector<Block>& blocks, const CarveInput& input)
    : blocks_(blocks), input_(input) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& x = blocks[i];
    if (x.pos() >= kBlock && x.own >= kBlock &&
        HasBlockAt(blocks, x.pos() - kBlock, x.own - kBlock))
      continue;
    starts_.emplace_back(x.own, static_cast<std::uint32_t>(i));
  }
  std::sort(starts_.begin(), starts_.end());
}

bool TwinStarts::Contested(const Block& x, const Block& y) const {
  const PieceGrid g = GridAt(input_, x.pos());
  // Both in one cluster: no piece ends between them.
  if (Cell(g, x.pos()) == Cell(g, y.pos() + kHeader - 1)) return false;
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
    // Its folder's places where a piece may end fall where x's do.
    const std::int64_t shift = h.delta() - x.delta() + static_cast<std::int64_t>(g.offset) -
                               static_cast<std::int64_t>(gh.offset);
    if (shift % static_cast<std::int64_t>(g.unit) == 0) return true;
  }
  return false;
}

}  // namespace tabrix_image
