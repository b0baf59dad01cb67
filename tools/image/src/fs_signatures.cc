/*
 * Works out which file systems a partition may hold, from its type's words and from magic bytes at
 * fixed places, and puts into words what is wrong with a boot sector or superblock. FsCandidates
 * joins both kinds of evidence into one ordered list to try. The signature and damage checks keep
 * no state and read nothing themselves; the disk search in fs_search.cc calls them too, on sectors
 * it has already read. An empty damage text means that no check failed. The search drops a volume
 * whose text is not empty, while FsCandidates keeps the candidate with its text.
 */
#include "fs_signatures.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "disk_layout/ext_superblock_layout.h"
#include "disk_layout/fat_boot_layout.h"
#include "disk_layout/ntfs_boot_layout.h"

namespace tabrix_image {
namespace {

// Little-endian, whatever the host's byte order. n is at most 4, as a fifth byte would push the
// highest out of the 32 bits; Le64 joins two halves instead.
std::uint32_t Le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le(p + 4, 4)) << 32 | Le(p, 4);
}
// Zero is ruled out by itself, since 0 & (0 - 1) is 0 as well.
bool PowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The bytes [offset, offset + size) of the partition; false when it is
// shorter.
bool At(const tabrix::Source& part, std::uint64_t offset, void* out, std::size_t size) {
  return part.Read(offset, out, size).bytes == size;
}

// The kinds a partition entry's type names, most likely first.
std::vector<FsKind> FromPartitionType(const std::string& type) {
  // A DOS entry's words end in its type byte: "Linux (0x83)".
  const std::size_t open = type.rfind("(0x");
  // The last "(0x" counts, and its byte decides alone: a byte not listed gives no kind, even when
  // the words before it name one. strtoul stops at the closing parenthesis, so "Linux (0x83)"
  // gives 0x83.
  if (open != std::string::npos) {
    const unsigned long byte = std::strtoul(type.c_str() + open + 3, nullptr, 16);
    switch (byte) {
      case 0x01:
      case 0x04:
      case 0x06:
      case 0x0B:
      case 0x0C:
      case 0x0E:
      case 0x11:
      case 0x14:
      case 0x16:
      case 0x1B:
      case 0x1C:
      case 0x1E:
        return {FsKind::kFat};
      case 0x07:
      case 0x17:
      case 0x27:
        return {FsKind::kNtfs, FsKind::kExfat};
      case 0x83:
        return {FsKind::kExt};
      case 0xA5:
      case 0xA6:
      case 0xA9:
        return {FsKind::kUfs};
      case 0xAF:
        return {FsKind::kHfs};
      default:
        return {};
    }
  }
  if (type.find("Basic data") != std::string::npos || type.find("Microsoft") != std::string::npos) {
    return {FsKind::kNtfs, FsKind::kFat, FsKind::kExfat};
  }
  if (type.find("EFI System") != std::string::npos) return {FsKind::kFat};
  if (type.find("Linux") != std::string::npos) return {FsKind::kExt};
  if (type.find("HFS") != std::string::npos) return {FsKind::kHfs};
  if (type.find("UFS") != std::string::npos) return {FsKind::kUfs};
  return {};
}

}  // namespace

// Doesn't look at the sector size, which FatSignature checks, so callers ask that first. A zero
// 16-bit count is no damage in itself: the 32-bit field then holds the number, and only both being
// zero is refused.
std::string FatDamage(const fat_boot_layout::BootSector& b) {
  if (!PowerOfTwo(b.sectors_per_cluster)) {
    return "its boot sector gives " + std::to_string(b.sectors_per_cluster) + " sectors a cluster";
  }
  if (Le(b.reserved_sectors, 2) == 0) return "its boot sector reserves no sector for itself";
  if (b.fat_count == 0) return "its boot sector counts no FAT";
  if (Le(b.total_sectors_16, 2) == 0 && Le(b.total_sectors_32, 4) == 0) {
    return "its boot sector counts 0 sectors";
  }
  if (Le(b.fat_sectors_16, 2) == 0 && Le(b.fat_sectors_32, 4) == 0) {
    return "its boot sector gives its FAT 0 sectors";
  }
  return "";
}

// The two closing bytes also end partition tables, so a jump instruction and a plausible sector
// size are asked for as well.
bool FatSignature(const fat_boot_layout::BootSector& b) {
  if (std::memcmp(b.signature, fat_boot_layout::kSignature, 2) != 0) return false;
  if (b.jump[0] != 0xEB && b.jump[0] != 0xE9) return false;
  const std::uint32_t sector = Le(b.bytes_per_sector, 2);
  return sector >= 512 && sector <= 4096 && PowerOfTwo(sector);
}

std::string NtfsDamage(const ntfs_boot_layout::BootSector& b) {
  const std::uint32_t sector = Le(b.bytes_per_sector, 2);
  if (sector < 256 || sector > 4096 || !PowerOfTwo(sector)) {
    return "its boot sector gives sectors of " + std::to_string(sector) + " bytes";
  }
  const std::uint32_t spc = b.sectors_per_cluster;
  // Up to 128 the byte is a plain count; from 0xF4 it is a negative exponent, 0xF4 giving 2^(256 -
  // 244) = 2^12. Zero is refused here, which keeps the division below sound, and BootAt's shift by
  // 256 less this byte stays at 12 or under.
  if (!(spc <= 128 && PowerOfTwo(spc)) && spc < 0xF4) {
    return "its boot sector gives a cluster of " + std::to_string(spc) + " sectors";
  }
  const std::uint64_t sectors = Le64(b.total_sectors);
  if (sectors == 0) return "its boot sector counts 0 sectors";
  const std::uint64_t cluster_sectors = spc <= 128 ? spc : 1;  // larger clusters: a bound still
  // With 1000 sectors and 8 a cluster the limit is 125, so cluster 126 is refused. Counting 1 for
  // the larger clusters only loosens the limit, so no good volume is lost by it.
  if (Le64(b.mft_cluster) > sectors / cluster_sectors) {
    return "its boot sector places the MFT past the volume's end";
  }
  return "";
}

std::string ExtDamage(const ext_superblock_layout::Superblock& s) {
  using namespace ext_superblock_layout;
  const std::uint32_t log = Le(s.log_block_size, 4);
  // Must come before the shift below, and before the same shift in SuperblockAt: a shift by 64 or
  // more is undefined. The sum in the message is 64-bit so that a huge value doesn't wrap.
  if (log > kMostLogBlockSize) {
    return "its superblock gives a block size of 2^" + std::to_string(10 + std::uint64_t{log}) +
           " bytes";
  }
  const std::uint64_t block = std::uint64_t{1024} << log;
  std::uint64_t blocks = Le(s.blocks_count_lo, 4);
  // The high half counts only under this flag: low 5 and high 1 then make 4294967301 blocks,
  // otherwise 5.
  if ((Le(s.feature_incompat, 4) & kIncompat64Bit) != 0) {
    blocks |= static_cast<std::uint64_t>(Le(s.blocks_count_hi, 4)) << 32;
  }
  if (blocks == 0) return "its superblock counts 0 blocks";
  if (Le(s.inodes_count, 4) == 0) return "its superblock counts 0 inodes";
  if (Le(s.blocks_per_group, 4) == 0) return "its superblock gives 0 blocks a group";
  if (Le(s.inodes_per_group, 4) == 0) return "its superblock gives 0 inodes a group";
  if (Le(s.first_data_block, 4) >= blocks) {
    return "its superblock places its first data block past its last";
  }
  // Revision 0 has a fixed inode size of 128 bytes, so the field is checked only for later ones.
  if (Le(s.rev_level, 4) != 0) {
    const std::uint32_t inode = Le(s.inode_size, 2);
    if (inode < 128 || inode > block || !PowerOfTwo(inode)) {
      return "its superblock gives an inode size of " + std::to_string(inode) + " bytes";
    }
  }
  return "";
}

// Article in fs_search.cc chooses "a" or "an" to suit these names, so a new kind needs a look
// there too.
const char* FsKindName(FsKind kind) {
  switch (kind) {
    case FsKind::kNtfs:
      return "NTFS";
    case FsKind::kExfat:
      return "exFAT";
    case FsKind::kFat:
      return "FAT";
    case FsKind::kExt:
      return "ext2/3/4";
    case FsKind::kHfs:
      return "HFS";
    case FsKind::kIso9660:
      return "ISO 9660";
    case FsKind::kUfs:
      return "UFS";
  }
  return "?";
}

std::vector<FsCandidate> FsCandidates(const std::string& partition_type,
                                      const tabrix::Source& part) {
  std::vector<FsCandidate> found;  // by signature, in the order tested
  unsigned char boot[512] = {};
  if (At(part, 0, boot, sizeof boot)) {
    ntfs_boot_layout::BootSector ntfs;
    std::memcpy(&ntfs, boot, sizeof ntfs);
    // The three boot sector kinds exclude each other, and FAT is tested only when neither OEM name
    // matches. The OEM name lies at the same place in NTFS and exFAT, so one struct serves for
    // both.
    if (std::memcmp(ntfs.oem, ntfs_boot_layout::kOem, 8) == 0) {
      found.push_back({FsKind::kNtfs, NtfsDamage(ntfs)});
    } else if (std::memcmp(ntfs.oem, ntfs_boot_layout::kExfatOem, 8) == 0) {
      found.push_back({FsKind::kExfat, ""});
    } else {
      fat_boot_layout::BootSector fat;
      std::memcpy(&fat, boot, sizeof fat);
      if (FatSignature(fat)) found.push_back({FsKind::kFat, FatDamage(fat)});
    }
  }
  ext_superblock_layout::Superblock ext;
  if (At(part, ext_superblock_layout::kOffset, &ext, sizeof ext)) {
    if (std::memcmp(ext.magic, ext_superblock_layout::kMagic, 2) == 0) {
      found.push_back({FsKind::kExt, ExtDamage(ext)});
    }
    // HFS+ ("H+"), HFSX ("HX") and the older HFS ("BD") at the same place.
    const std::uint8_t* hfs = reinterpret_cast<const std::uint8_t*>(&ext);
    if ((hfs[0] == 'H' && (hfs[1] == '+' || hfs[1] == 'X')) || (hfs[0] == 'B' && hfs[1] == 'D')) {
      found.push_back({FsKind::kHfs, ""});
    }
  }
  unsigned char iso[6] = {};
  // Sector 16 of 2048 bytes: the identifier follows the descriptor's type byte, hence iso + 1.
  if (At(part, 32768, iso, sizeof iso) && std::memcmp(iso + 1, "CD001", 5) == 0) {
    found.push_back({FsKind::kIso9660, ""});
  }
  for (std::uint64_t at : {std::uint64_t{8192}, std::uint64_t{65536}}) {
    unsigned char magic[4] = {};
    if (!At(part, at + 1372, magic, sizeof magic)) continue;
    const std::uint32_t le = Le(magic, 4);
    const std::uint32_t be =
        static_cast<std::uint32_t>(magic[0]) << 24 | magic[1] << 16 | magic[2] << 8 | magic[3];
    // A UFS volume is in the byte order of the machine that made it: 54 19 01 00 matches as le, 00
    // 01 19 54 as be. The break keeps one place from being listed twice.
    for (std::uint32_t m : {le, be}) {
      if (m == 0x00011954 || m == 0x19540119) {
        found.push_back({FsKind::kUfs, ""});
        break;
      }
    }
    // The first place that matches ends the search. back() on an empty vector is undefined, so
    // emptiness is tested first.
    if (!found.empty() && found.back().kind == FsKind::kUfs) break;
  }

  std::vector<FsCandidate> out;
  const auto listed = [&](FsKind k) {
    return std::any_of(out.begin(), out.end(), [&](const FsCandidate& c) { return c.kind == k; });
  };
  // Kinds the type names come first, in its order, then other signatures in the order tested.
  // "Linux (0x83)" over an NTFS boot sector gives ext2/3/4 with no damage text, then NTFS with
  // whatever NtfsDamage said.
  for (FsKind k : FromPartitionType(partition_type)) {
    // The partition's word alone, without the signature, is still worth one
    // try: each type's own open refuses quickly what is not one.
    const auto sig =
        std::find_if(found.begin(), found.end(), [&](const FsCandidate& c) { return c.kind == k; });
    out.push_back(sig != found.end() ? *sig : FsCandidate{k, ""});
  }
  for (const FsCandidate& c : found) {
    if (!listed(c.kind)) out.push_back(c);
  }
  return out;
}

}  // namespace tabrix_image
