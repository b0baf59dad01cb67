// File systems on a disk whose partition table is gone: boot sectors and
// superblocks looked for where disks of every era put them (sector 63, a
// cylinder boundary plus 63 sectors, every 1 MiB), the entries of extended
// partitions' own tables, then at every sector in a last, time-bounded
// pass; a boot sector's copy stands in for the boot sector where only the
// copy is left. Only the signatures are read here; the file systems
// themselves are read as partitions, in the child.
#ifndef TABRIX_IMAGE_SRC_FS_SEARCH_H_
#define TABRIX_IMAGE_SRC_FS_SEARCH_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fs_signatures.h"
#include "tabrix/recovery.h"

namespace tabrix_image {

struct FoundVolume {
  std::uint64_t offset = 0;  // its first byte on the media
  std::uint64_t length = 0;  // as its boot sector or superblock says, clamped to the media
  FsKind kind;
  // Where the boot sector's copy lies when the boot sector itself is gone:
  // the volume is read with the copy's bytes in its first sector.
  std::optional<std::uint64_t> boot_copy;
  std::uint32_t sector = 512;  // the volume's sector size (the copy's length)
  // Where and why, for the report: "a FAT boot sector at byte 1048576 (a
  // 1 MiB boundary)".
  std::string why;
};

struct FsSearchLimits {
  // The aligned places are tried for this long at most (a huge disk has
  // millions of cylinder boundaries).
  std::chrono::steady_clock::duration aligned_time = std::chrono::seconds(60);
  // The every-sector pass stops here (the aligned places are all tried).
  std::chrono::steady_clock::duration sweep_time = std::chrono::seconds(20);
};

struct FsSearch {
  std::vector<FoundVolume> volumes;  // ascending, none inside another
  bool aligned_cut = false;          // the aligned places were not all tried
  bool sweep_cut = false;            // the every-sector pass ran out of time
  std::uint64_t sweep_done = 0;      // bytes the every-sector pass covered
};

// Volumes starting inside one already found (an image inside a file of it)
// are not volumes of this disk and are left out.
FsSearch SearchFileSystems(const tabrix::Source& media, const FsSearchLimits& limits,
                           const std::function<bool()>& keep_going);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_FS_SEARCH_H_
