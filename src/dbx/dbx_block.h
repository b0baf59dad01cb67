// The 16-byte header at the start of every .dbx data block, and the two
// kinds of header the library accepts.
#ifndef TABRIX_SRC_DBX_DBX_BLOCK_H_
#define TABRIX_SRC_DBX_DBX_BLOCK_H_

#include <cstdint>
#include <cstring>

#include "layout/dbx_layout.h"

namespace tabrix {

struct DbxBlockHeader {
  std::uint32_t own_offset;
  std::uint32_t block_size;
  std::uint32_t data_length;
  std::uint32_t next_offset;
};

enum class DbxBlockKind { kNone, kCounted, kFixed };

// A counted block is a data block in use; a fixed block is a freed one,
// whose head holds its free and total lengths in the same two fields.
inline constexpr std::uint32_t kDbxHeaderSize = sizeof(dbx_layout::DataBlockHeader);
inline constexpr std::uint32_t kCountedBlockSize = dbx_layout::kDataAreaSize;
inline constexpr std::uint32_t kFixedBlockSize = dbx_layout::kFreedBlockFree;
inline constexpr std::uint32_t kFixedDataLength = dbx_layout::kFreedBlockTotal;
// A freed block's data area: from its offset + 16 to its end.
inline constexpr std::uint32_t kFixedSegmentLength = dbx_layout::kDataAreaSize;

inline std::uint32_t LoadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline DbxBlockHeader LoadHeader(const unsigned char* p) {
  return {LoadLe32(p), LoadLe32(p + 4), LoadLe32(p + 8), LoadLe32(p + 12)};
}

// The scan's test: counted blocks use 1 to 512 bytes, fixed blocks 528.
inline DbxBlockKind ScanKind(std::uint32_t block_size, std::uint32_t data_length) {
  if (block_size == kCountedBlockSize && data_length >= 1 && data_length <= kCountedBlockSize) {
    return DbxBlockKind::kCounted;
  }
  if (block_size == kFixedBlockSize && data_length == kFixedDataLength) {
    return DbxBlockKind::kFixed;
  }
  return DbxBlockKind::kNone;
}

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_DBX_BLOCK_H_
