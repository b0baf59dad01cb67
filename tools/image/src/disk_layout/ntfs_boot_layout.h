// The NTFS boot sector, as far as telling NTFS and its geometry goes.
// Integers little-endian.
#ifndef TABRIX_IMAGE_SRC_DISK_LAYOUT_NTFS_BOOT_LAYOUT_H_
#define TABRIX_IMAGE_SRC_DISK_LAYOUT_NTFS_BOOT_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace ntfs_boot_layout {

// At the partition's first byte.
struct BootSector {
  std::uint8_t jump[3];              // 0x00
  std::uint8_t oem[8];               // 0x03: kOem
  std::uint8_t bytes_per_sector[2];  // 0x0B: a power of two, 256 … 4096
  // 0x0D: a power of two up to 128, or F4 … FF for 2^(256 - value)
  std::uint8_t sectors_per_cluster;
  std::uint8_t unused[0x28 - 0x0E];
  std::uint8_t total_sectors[8];   // 0x28
  std::uint8_t mft_cluster[8];     // 0x30
  std::uint8_t mirror_cluster[8];  // 0x38
  std::uint8_t rest[0x200 - 0x40];
};
static_assert(sizeof(BootSector) == 512);

inline constexpr char kOem[8] = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
// exFAT keeps its name in the same place.
inline constexpr char kExfatOem[8] = {'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '};
// exFAT's boot sector, past the OEM name: the volume's length in sectors (8
// bytes), where its FAT starts (4 bytes, sectors), log2 of its sector size
// (1 byte). Its copy lies 12 sectors on.
inline constexpr std::size_t kExfatVolumeLengthAt = 0x48;
inline constexpr std::size_t kExfatFatOffsetAt = 0x50;
inline constexpr std::size_t kExfatSectorShiftAt = 0x6C;
inline constexpr std::uint64_t kExfatCopySector = 12;

}  // namespace ntfs_boot_layout

#endif  // TABRIX_IMAGE_SRC_DISK_LAYOUT_NTFS_BOOT_LAYOUT_H_
