// What the folder writers leave behind: the messages they stored and where
// the structures that a recovery reads lie.
#ifndef TABRIX_TOOLS_FORGE_BUILD_H_
#define TABRIX_TOOLS_FORGE_BUILD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "forge/forge.h"
#include "sink.h"
#include "supply.h"

namespace forge {

struct Built {
  std::vector<Source> sources;                     // by id, offsets original (not shifted)
  std::vector<std::vector<std::uint32_t>> chains;  // .dbx: each source's blocks, original
  std::vector<Layout::Block> blocks;               // .dbx, ascending
  std::vector<Layout::Marker> markers;             // .mbx, ascending
  std::uint64_t used_size = 0;                     // original offsets
  std::uint64_t size = 0;                          // original offsets, reserve included
};

Built BuildDbx(const Options& options, MessageSupply& supply, ShiftedSink& out);
Built BuildMbx(const Options& options, MessageSupply& supply, ShiftedSink& out);

// Whether the folder's ordinal-th message (from 0, counting the messages
// that stay in the folder) carries the marker bytes in its text.
bool CarriesMarker(const Options& options, std::uint64_t ordinal);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_BUILD_H_
