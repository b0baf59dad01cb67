// The ideal recovery of a written folder by the format's rules: which
// messages a reader that knows only block headers (.dbx) or message markers
// (.mbx) finds, and the bytes each of them gives back.
#ifndef TABRIX_TOOLS_FORGE_RECOVER_H_
#define TABRIX_TOOLS_FORGE_RECOVER_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "forge/forge.h"
#include "image.h"

namespace forge {

// A position whose 16 bytes pass as a data-block header, with its next
// offset rebased.
struct BlockHeader {
  std::uint32_t position;
  std::uint32_t next;
};

// The scans over the file's own bytes, done once per file: every accepted
// header (positions p with p + 16 < size), every marker.
std::vector<BlockHeader> ScanBlockHeaders(std::string_view bytes);
std::vector<std::uint32_t> ScanMarkers(std::string_view bytes);

// The recovery on image, whose bytes are those scanned (raw); what lies in
// image.unreadable() is looked at again. earlier: a recovery of the same bytes
// without those ranges; its hashes are reused for messages whose pieces are
// the same and touch none of them. May be null.
std::vector<Recovered> RecoverDbx(const Layout& layout, const Image& image,
                                  const std::vector<BlockHeader>& raw,
                                  const std::vector<Recovered>* earlier);
std::vector<Recovered> RecoverMbx(const Layout& layout, const Image& image,
                                  const std::vector<std::uint32_t>& raw,
                                  const std::vector<Recovered>* earlier);

// Hash, length and zero spans of each message from its segments, except
// where done[i] is set; spread over a few threads (the hashing is most of a
// large folder's cost).
void MeasureAll(std::vector<Recovered>& messages, const std::vector<bool>& done,
                const Layout& layout, const Image& image);

// Fills in found / reason / intact / orphans of the sources (their offsets
// already final).
void MatchSources(Kind kind, std::vector<Source>& sources, const std::vector<Recovered>& messages,
                  const Image& image);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_RECOVER_H_
