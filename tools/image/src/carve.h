// Carving: .dbx block chains and .mbx records in media space no file-system
// folder accounts for, with chains resolved through the blocks' own
// recorded offsets and pieces joined only where exactly one candidate fits.
#ifndef TABRIX_IMAGE_SRC_CARVE_H_
#define TABRIX_IMAGE_SRC_CARVE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "carve_scan.h"
#include "devices.h"
#include "tabrix/recovery.h"
#include "tabrix_image/image.h"

namespace tabrix_image {

// The own offsets of a piece's first and last blocks, and where it lies.
struct PieceSpan {
  std::uint64_t first_own = UINT64_MAX;
  std::uint64_t last_own = 0;
  std::uint64_t pos = 0;  // a block's media position, for its file system
  void Add(std::uint64_t own, std::uint64_t at) {
    if (own < first_own) first_own = own;
    if (own >= last_own) last_own = own;
    pos = at;
  }
};

struct CarveInput {
  tabrix::Source media;
  std::vector<tabrix::ByteRun> regions;  // ascending, disjoint
  // Where deleted files' metadata places their bytes: a chain whose last
  // block lies in one at its own offset continues where that file's extent
  // places the next offset.
  std::vector<Extent> deleted_extents;
  // The pieces of deleted folders read through their entries, by where the
  // file's byte 0 lies: carved pieces joined or placed behind one are its
  // folder's (the carved group keeps that key).
  std::map<std::uint64_t, PieceSpan> entry_pieces;
  // Where file systems lie and their cluster size: a file's pieces meet at
  // cluster boundaries, so a block cut by one is read across the join.
  struct ClusterArea {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t cluster = 0;
  };
  std::vector<ClusterArea> clusters;
  std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
  // Threads of the scan (ScanInput::threads).
  unsigned threads = 0;
};

struct CarvedGroup {
  // .dbx: where the folder file's byte 0 would lie (a block's position less
  // its own offset); .mbx: the first record's position.
  std::uint64_t at = 0;
  // .dbx: the lowest and highest own offsets of the blocks carved.
  std::uint64_t first_own = UINT64_MAX, last_own = 0;
  tabrix::FolderKind kind = tabrix::FolderKind::kDbx;
  std::vector<ImageMessage> messages;
};

struct CarveOutcome {
  std::vector<CarvedGroup> groups;  // ascending `at`, .dbx groups before .mbx ones at one place
  std::uint64_t scanned = 0;
  std::uint64_t blocks = 0;
  std::uint64_t joins = 0;
  std::uint64_t cut_with_candidates = 0;
  bool bound_reached = false;           // more headers than the index holds: the rest dropped
  std::uint64_t blocks_dropped = 0;     // block headers past the bound
  std::uint64_t records_dropped = 0;    // records past the bound
  std::uint64_t fragments_dropped = 0;  // past the most that are listed
  bool stopped = false;                 // the progress callback said stop
};

CarveOutcome Carve(const CarveInput& input);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_CARVE_H_
