#include "carve_groups.h"

#include <numeric>

#include "layout/dbx_layout.h"

namespace tabrix_image {
namespace {

// A block's place in the file, header and data area.
constexpr std::uint64_t kBlock = sizeof(dbx_layout::DataBlockHeader) + dbx_layout::kDataAreaSize;

// Where no file system gives the cluster size, a file can still only have
// been cut at a sector boundary.
constexpr std::uint64_t kSector = 512;

// The cluster area `pos` lies in, or null.
const CarveInput::ClusterArea* AreaAt(const std::vector<CarveInput::ClusterArea>& clusters,
                                      std::uint64_t pos) {
  for (const CarveInput::ClusterArea& a : clusters) {
    if (a.offset <= pos && pos < a.offset + a.length && a.cluster != 0) return &a;
  }
  return nullptr;
}

std::vector<CarvedGroup> MergeGroups(
    std::map<std::uint64_t, CarvedGroup> groups, const std::map<std::uint64_t, PieceSpan>& spans,
    const std::map<std::uint64_t, PieceSpan>& carved,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& joined,
    const std::vector<CarveInput::ClusterArea>& clusters);

}  // namespace

std::vector<CarvedGroup> MergeJoinedGroups(
    std::map<std::uint64_t, CarvedGroup> groups, const std::map<std::uint64_t, PieceSpan>& spans,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& joined,
    const std::vector<CarveInput::ClusterArea>& clusters,
    const std::map<std::uint64_t, PieceSpan>& entry_pieces) {
  // What each group's carved blocks span, apart from the entries' pieces.
  std::map<std::uint64_t, PieceSpan> carved;
  for (const auto& [at, g] : groups) {
    const auto it = spans.find(at);
    if (it != spans.end()) carved.emplace(at, it->second);
  }
  std::map<std::uint64_t, PieceSpan> all = spans;
  for (const auto& [at, e] : entry_pieces) {
    if (e.first_own == UINT64_MAX) continue;
    all[at].Add(e.first_own, e.pos);
    all[at].Add(e.last_own, e.pos);
  }
  return MergeGroups(std::move(groups), all, carved, joined, clusters);
}

namespace {

std::vector<CarvedGroup> MergeGroups(
    std::map<std::uint64_t, CarvedGroup> groups, const std::map<std::uint64_t, PieceSpan>& spans,
    const std::map<std::uint64_t, PieceSpan>& carved,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& joined,
    const std::vector<CarveInput::ClusterArea>& clusters) {
  // Every key a group or a piece has, ascending.
  std::map<std::uint64_t, std::size_t> slot;
  for (const auto& [at, g] : groups) slot.emplace(at, 0);
  for (const auto& [at, s] : spans) slot.emplace(at, 0);
  std::vector<std::uint64_t> keys;
  for (auto& [at, i] : slot) {
    i = keys.size();
    keys.push_back(at);
  }
  std::vector<std::size_t> parent(keys.size());
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  // The lowest own offset each root's pieces hold: the run that holds it
  // is where the folder's start lies, and names the folder.
  std::vector<std::uint64_t> lowest(keys.size(), UINT64_MAX);
  for (const auto& [at, s] : spans) lowest[slot.at(at)] = s.first_own;
  // What the carved blocks alone span, each root's.
  std::vector<std::uint64_t> own_low(keys.size(), UINT64_MAX), own_high(keys.size(), 0);
  for (const auto& [at, s] : carved) {
    own_low[slot.at(at)] = s.first_own;
    own_high[slot.at(at)] = s.first_own == UINT64_MAX ? 0 : s.last_own;
  }
  const auto unite = [&](std::size_t a, std::size_t b) {
    std::size_t ra = root(a), rb = root(b);
    if (ra == rb) return;
    // The run nearer the folder's start leads; between equals, the smaller key.
    if (lowest[rb] < lowest[ra] || (lowest[rb] == lowest[ra] && rb < ra)) std::swap(ra, rb);
    parent[rb] = ra;
    lowest[ra] = std::min(lowest[ra], lowest[rb]);
    own_low[ra] = std::min(own_low[ra], own_low[rb]);
    own_high[ra] = std::max(own_high[ra], own_high[rb]);
  };
  for (const auto& [a, b] : joined) {
    const auto ia = slot.find(a), ib = slot.find(b);
    if (ia != slot.end() && ib != slot.end()) unite(ia->second, ib->second);
  }
  // Placement: piece B's first block right behind piece A's last, a
  // cluster boundary between. Only where exactly one piece fits on each
  // side. Outside file systems of a known cluster size (null area) the
  // boundary is a sector's, and a piece cut at one lies a whole number of
  // sectors from where the file's byte 0 would: the pieces' own offsets
  // must agree, never their positions alone.
  using Where = std::pair<const CarveInput::ClusterArea*, std::uint64_t>;
  std::map<Where, std::vector<std::size_t>> ending, starting;
  for (const auto& [at, s] : spans) {
    const CarveInput::ClusterArea* area = AreaAt(clusters, s.pos);
    if (s.first_own == UINT64_MAX || (area == nullptr && at % kSector != 0)) continue;
    ending[{area, s.last_own + kBlock}].push_back(slot.at(at));
    starting[{area, s.first_own}].push_back(slot.at(at));
  }
  for (const auto& [where, enders] : ending) {
    const auto it = starting.find(where);
    if (it == starting.end() || enders.size() != 1 || it->second.size() != 1) continue;
    const std::uint64_t c = where.first != nullptr ? where.first->cluster : kSector;
    const std::uint64_t next = where.second;  // B's first block, in the file
    // The boundary the file was cut at: after A's last block began.
    const bool boundary = next / c * c > next - kBlock;
    if (boundary && enders[0] != it->second[0]) unite(enders[0], it->second[0]);
  }
  std::vector<CarvedGroup> out;
  std::map<std::size_t, std::size_t> out_of_root;
  for (auto& [at, g] : groups) {
    const std::size_t r = root(slot.at(at));
    const auto it = out_of_root.find(r);
    if (it == out_of_root.end()) {
      out_of_root.emplace(r, out.size());
      // Named by the run that holds the folder's start.
      g.at = keys[r];
      g.first_own = own_low[r];
      g.last_own = own_high[r];
      out.push_back(std::move(g));
      continue;
    }
    CarvedGroup& into = out[it->second];
    for (ImageMessage& m : g.messages) into.messages.push_back(std::move(m));
  }
  return out;
}

}  // namespace

}  // namespace tabrix_image
