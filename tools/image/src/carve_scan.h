// The carving scan: every plausible .dbx block header and .mbx record in the
// space to carve, found by several threads over windows of the media and
// merged in media order, so that the findings are those of one thread.
#ifndef TABRIX_IMAGE_SRC_CARVE_SCAN_H_
#define TABRIX_IMAGE_SRC_CARVE_SCAN_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "layout/dbx_layout.h"
#include "tabrix/recovery.h"

namespace tabrix_image {

// 16 bytes a block: its position, used length and flags in one word, its own
// and next offsets as recorded.
struct Block {
  static constexpr std::uint64_t kPosition = (std::uint64_t{1} << 48) - 1;
  static constexpr std::uint64_t kFixed = std::uint64_t{1} << 58;
  static constexpr std::uint64_t kStart = std::uint64_t{1} << 59;
  static constexpr std::uint64_t kPredecessor = std::uint64_t{1} << 60;
  // Carving: the block its next offset names lies right behind it, but the
  // medium does not prove it is the same folder's (carve_twins.h).
  static constexpr std::uint64_t kSevered = std::uint64_t{1} << 61;
  std::uint64_t word;
  std::uint32_t own;
  std::uint32_t next;

  std::uint64_t pos() const { return word & kPosition; }
  std::uint32_t used() const { return static_cast<std::uint32_t>((word >> 48) & 0x3FF); }
  bool fixed() const { return (word & kFixed) != 0; }
  bool start() const { return (word & kStart) != 0; }
  bool has_predecessor() const { return (word & kPredecessor) != 0; }
  bool severed() const { return (word & kSevered) != 0; }
  std::uint32_t length() const { return fixed() ? dbx_layout::kDataAreaSize : used(); }
  // Where the folder file's byte 0 lies if this block is where its own
  // offset says: signed, forged bytes may record more than their position.
  std::int64_t delta() const { return static_cast<std::int64_t>(pos()) - own; }
};
static_assert(sizeof(Block) == 16);

// 16 bytes a record.
struct Record {
  std::uint64_t pos;
  std::uint32_t size;  // the record's, header included
};
static_assert(sizeof(Record) == 16);

// At most this many block headers are kept for `bytes` scanned: genuine
// blocks are 528 bytes each and never overlap, so only forged bytes reach
// it; 16 bytes each, a 32nd of the bytes scanned, and never more than 1 GiB
// (the blocks of 32 GiB of folders) whatever the disk.
inline constexpr std::uint64_t kMostKept = std::uint64_t{1} << 26;
inline std::uint64_t CarveBlockBound(std::uint64_t bytes) {
  return bytes / 512 + 4096 < kMostKept ? bytes / 512 + 4096 : kMostKept;
}
// Records: a genuine one holds a whole message, header and all.
inline std::uint64_t CarveRecordBound(std::uint64_t bytes) {
  return bytes / 256 + 4096 < kMostKept ? bytes / 256 + 4096 : kMostKept;
}

struct ScanInput {
  tabrix::Source media;
  std::vector<tabrix::ByteRun> regions;  // ascending, disjoint
  std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
  // Threads that read and examine windows; 0: as many as the machine has
  // cores, at most 8.
  unsigned threads = 0;
};

struct ScanFindings {
  std::vector<Block> blocks;    // ascending position
  std::vector<Record> records;  // ascending position
  std::uint64_t scanned = 0;
  std::uint64_t blocks_dropped = 0;   // past the bound
  std::uint64_t records_dropped = 0;  // past the bound
  bool stopped = false;               // the progress callback said stop
};

ScanFindings ScanForStructures(const ScanInput& input);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_CARVE_SCAN_H_
