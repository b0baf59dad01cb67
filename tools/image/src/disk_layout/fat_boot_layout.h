// The FAT boot sector's parameter block, as far as telling a FAT file
// system and its geometry goes. Integers little-endian.
#ifndef TABRIX_IMAGE_SRC_DISK_LAYOUT_FAT_BOOT_LAYOUT_H_
#define TABRIX_IMAGE_SRC_DISK_LAYOUT_FAT_BOOT_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace fat_boot_layout {

// At the partition's first byte.
struct BootSector {
  std::uint8_t jump[3];               // 0x00: EB xx 90 or E9 xx xx
  std::uint8_t oem[8];                // 0x03
  std::uint8_t bytes_per_sector[2];   // 0x0B: 512 … 4096
  std::uint8_t sectors_per_cluster;   // 0x0D: a power of two
  std::uint8_t reserved_sectors[2];   // 0x0E: at least 1
  std::uint8_t fat_count;             // 0x10: at least 1
  std::uint8_t root_entries[2];       // 0x11: 0 on FAT32
  std::uint8_t total_sectors_16[2];   // 0x13: 0 when the 32-bit count holds it
  std::uint8_t media;                 // 0x15
  std::uint8_t fat_sectors_16[2];     // 0x16: 0 on FAT32
  std::uint8_t sectors_per_track[2];  // 0x18
  std::uint8_t heads[2];              // 0x1A
  std::uint8_t hidden_sectors[4];     // 0x1C
  std::uint8_t total_sectors_32[4];   // 0x20
  std::uint8_t fat_sectors_32[4];     // 0x24: FAT32 only
  std::uint8_t rest[0x1FE - 0x28];
  std::uint8_t signature[2];  // 0x1FE: kSignature
};
static_assert(sizeof(BootSector) == 512);

inline constexpr unsigned char kSignature[2] = {0x55, 0xAA};
// FAT32 only: the sector of the boot sector's copy (6 as formatted), a
// 2-byte count at this offset.
inline constexpr std::size_t kBackupSectorAt = 0x32;

}  // namespace fat_boot_layout

#endif  // TABRIX_IMAGE_SRC_DISK_LAYOUT_FAT_BOOT_LAYOUT_H_
