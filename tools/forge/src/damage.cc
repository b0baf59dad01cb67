/*
 * Picks sectors by random draws with rejection, then overwrites 512-byte sectors in a sink, both
 * fed by the caller's generator.
 */
#include "damage.h"

#include <algorithm>
#include <set>
#include <string>

namespace forge {

std::vector<std::uint32_t> PickSectors(Rng& rng, const std::vector<std::uint32_t>& candidates,
                                       std::uint32_t count,
                                       const std::vector<std::uint32_t>& explicit_sectors,
                                       const std::vector<std::uint32_t>& taken) {
  std::set<std::uint32_t> out(explicit_sectors.begin(), explicit_sectors.end());
  const std::set<std::uint32_t> busy(taken.begin(), taken.end());
  std::uint64_t free_sectors = 0;
  for (std::uint32_t c : candidates) free_sectors += !busy.count(c) && !out.count(c);
  // The candidates must be distinct: a repeated one is counted twice in free_sectors, and the loop
  // could then spin without end. When count exceeds the free ones, the loop stops early.
  for (std::uint32_t added = 0; added < count && free_sectors > 0;) {
    const std::uint32_t s = candidates[rng.Below(candidates.size())];
    if (busy.count(s) || !out.insert(s).second) continue;
    ++added;
    --free_sectors;
  }
  return {out.begin(), out.end()};
}

void OverwriteSectors(Sink& sink, const std::vector<std::uint32_t>& sectors, bool garbage,
                      Rng& rng) {
  std::string buf(512, '\0');
  for (std::uint32_t s : sectors) {
    const std::uint64_t at = std::uint64_t{s} * 512;
    if (at >= sink.Size()) continue;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(512, sink.Size() - at));
    // Fills the whole buffer even when the last sector is cut short, so each garbage sector asks
    // for 512 bytes.
    if (garbage) rng.Fill(&buf[0], buf.size());
    sink.Write(at, buf.data(), n);
  }
}

}  // namespace forge
