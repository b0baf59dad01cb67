// The ext2/3/4 superblock, as far as telling ext and its geometry goes.
// Integers little-endian.
#ifndef TABRIX_IMAGE_SRC_DISK_LAYOUT_EXT_SUPERBLOCK_LAYOUT_H_
#define TABRIX_IMAGE_SRC_DISK_LAYOUT_EXT_SUPERBLOCK_LAYOUT_H_

#include <cstdint>

namespace ext_superblock_layout {

inline constexpr std::uint64_t kOffset = 1024;  // from the partition's first byte

struct Superblock {
  std::uint8_t inodes_count[4];        // 0x00
  std::uint8_t blocks_count_lo[4];     // 0x04
  std::uint8_t reserved_blocks[4];     // 0x08
  std::uint8_t free_blocks[4];         // 0x0C
  std::uint8_t free_inodes[4];         // 0x10
  std::uint8_t first_data_block[4];    // 0x14
  std::uint8_t log_block_size[4];      // 0x18: block size 1024 << this
  std::uint8_t log_cluster_size[4];    // 0x1C
  std::uint8_t blocks_per_group[4];    // 0x20
  std::uint8_t clusters_per_group[4];  // 0x24
  std::uint8_t inodes_per_group[4];    // 0x28
  std::uint8_t times[0x38 - 0x2C];
  std::uint8_t magic[2];  // 0x38: kMagic
  std::uint8_t state[0x4C - 0x3A];
  std::uint8_t rev_level[4];  // 0x4C: 0 has 128-byte inodes
  std::uint8_t defaults[0x58 - 0x50];
  std::uint8_t inode_size[2];  // 0x58: a power of two, 128 … block size
  std::uint8_t group_info[0x60 - 0x5A];
  std::uint8_t feature_incompat[4];  // 0x60: kIncompat64Bit
  std::uint8_t rest[0x150 - 0x64];
  std::uint8_t blocks_count_hi[4];  // 0x150: with kIncompat64Bit
  std::uint8_t tail[0x400 - 0x154];
};
static_assert(sizeof(Superblock) == 1024);

inline constexpr unsigned char kMagic[2] = {0x53, 0xEF};
inline constexpr std::uint32_t kIncompat64Bit = 0x80;
inline constexpr std::uint32_t kMostLogBlockSize = 6;  // 64 KiB

}  // namespace ext_superblock_layout

#endif  // TABRIX_IMAGE_SRC_DISK_LAYOUT_EXT_SUPERBLOCK_LAYOUT_H_
