// The 16-byte header at the start of every .dbx data block, and the two
// kinds of block the library accepts.
//
// One word each for the two kinds, here and in the modern interface: a data
// block (a message in use; the "counted" block, whose header counts the
// bytes it uses) and a freed block (a deleted message's, laid over by the
// free list; the "fixed" block, whose header holds fixed lengths). The
// tool's JSON calls their messages "blocks" and "freed blocks".
#ifndef TABRIX_SRC_DBX_DBX_BLOCK_H_
#define TABRIX_SRC_DBX_DBX_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "layout/bytes.h"
#include "layout/dbx_layout.h"

namespace tabrix {

// The fields of dbx_layout::DataBlockHeader, by the same names. In a freed
// block, area_size holds the free length (508) and used the total (528):
// dbx_layout::FreedHead's free_length and total_length.
struct DbxBlockHeader {
  std::uint32_t self;
  std::uint32_t area_size;
  std::uint32_t used;
  std::uint32_t next;
};

enum class DbxBlockKind { kNone, kData, kFreed };

inline constexpr std::uint32_t kDbxHeaderSize = sizeof(dbx_layout::DataBlockHeader);
inline constexpr std::uint32_t kDataAreaSize = dbx_layout::kDataAreaSize;
inline constexpr std::uint32_t kFreedFreeLength = dbx_layout::kFreedBlockFree;
inline constexpr std::uint32_t kFreedTotalLength = dbx_layout::kFreedBlockTotal;
// A freed block's data area: from its offset + 16 to its end.
inline constexpr std::uint32_t kFreedSegmentLength = dbx_layout::kDataAreaSize;

using tabrix_bytes::LoadLe32;

// Where each field lies, from the layout.
inline constexpr std::size_t kSelfAt = offsetof(dbx_layout::DataBlockHeader, self);
inline constexpr std::size_t kAreaSizeAt = offsetof(dbx_layout::DataBlockHeader, area_size);
inline constexpr std::size_t kUsedAt = offsetof(dbx_layout::DataBlockHeader, used);
inline constexpr std::size_t kNextAt = offsetof(dbx_layout::DataBlockHeader, next);

inline DbxBlockHeader LoadHeader(const unsigned char* p) {
  return {LoadLe32(p + kSelfAt), LoadLe32(p + kAreaSizeAt), LoadLe32(p + kUsedAt),
          LoadLe32(p + kNextAt)};
}

// The scan's test: data blocks use 1 to 512 bytes, freed blocks say 528.
inline DbxBlockKind ScanKind(std::uint32_t area_size, std::uint32_t used) {
  if (area_size == kDataAreaSize && used >= 1 && used <= kDataAreaSize) {
    return DbxBlockKind::kData;
  }
  if (area_size == kFreedFreeLength && used == kFreedTotalLength) {
    return DbxBlockKind::kFreed;
  }
  return DbxBlockKind::kNone;
}

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_DBX_BLOCK_H_
