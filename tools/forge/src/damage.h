// Damage done to a written folder: sectors zeroed or filled with garbage,
// the end cut off, and the choice of sectors a bad disk would not give back.
#ifndef TABRIX_TOOLS_FORGE_DAMAGE_H_
#define TABRIX_TOOLS_FORGE_DAMAGE_H_

#include <cstdint>
#include <vector>

#include "rng.h"
#include "sink.h"

namespace forge {

// count distinct sectors from candidates (sorted, distinct), none of them in
// `taken`, plus the explicit ones; sorted.
std::vector<std::uint32_t> PickSectors(Rng& rng, const std::vector<std::uint32_t>& candidates,
                                       std::uint32_t count,
                                       const std::vector<std::uint32_t>& explicit_sectors,
                                       const std::vector<std::uint32_t>& taken);

// Overwrites the sectors (inside the sink's size) with zeros, or with random
// bytes from rng when garbage is set.
void OverwriteSectors(Sink& sink, const std::vector<std::uint32_t>& sectors, bool garbage,
                      Rng& rng);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_DAMAGE_H_
