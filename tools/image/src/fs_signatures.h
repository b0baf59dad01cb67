// Which file systems a partition may hold, from what its partition entry
// and its first sectors say: The Sleuth Kit is asked only for types whose
// signature is there (its own detection probes every type it knows, some
// of which have none and take long over any bytes), and not at all where
// the signature's geometry cannot be a file system.
#ifndef TABRIX_IMAGE_SRC_FS_SIGNATURES_H_
#define TABRIX_IMAGE_SRC_FS_SIGNATURES_H_

#include <string>
#include <vector>

#include "disk_layout/ext_superblock_layout.h"
#include "disk_layout/fat_boot_layout.h"
#include "disk_layout/ntfs_boot_layout.h"
#include "tabrix/recovery.h"

namespace tabrix_image {

enum class FsKind { kNtfs, kExfat, kFat, kExt, kHfs, kIso9660, kUfs };
// "NTFS", "exFAT", "FAT", "ext2/3/4", "HFS", "ISO 9660", "UFS".
const char* FsKindName(FsKind kind);

struct FsCandidate {
  FsKind kind;
  // Empty, or why its boot sector or superblock cannot be a file system
  // (then it is not read): "its superblock counts 0 blocks".
  std::string damaged;
};

// In the order to try: what the partition entry's type names (its words as
// the volume system gives them: "Linux (0x83)", "Basic data partition"),
// then every type whose signature the partition's first sectors hold.
std::vector<FsCandidate> FsCandidates(const std::string& partition_type,
                                      const tabrix::Source& partition);

// Each: empty, or why the boot sector or superblock cannot be a file
// system's. FatSignature: whether the sector is a FAT boot sector at all.
bool FatSignature(const fat_boot_layout::BootSector& b);
std::string FatDamage(const fat_boot_layout::BootSector& b);
std::string NtfsDamage(const ntfs_boot_layout::BootSector& b);
std::string ExtDamage(const ext_superblock_layout::Superblock& s);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_FS_SIGNATURES_H_
