// One file system read with The Sleuth Kit, in the child process that
// reads it: opened only as the types its signatures name, over the
// partition's bytes alone, with every walk bounded by what the partition
// can hold (directories each once and at most so deep, the search for
// files no directory names to so many inodes, the free-space walk to the
// partition's last block).
#ifndef TABRIX_IMAGE_SRC_FS_WALK_H_
#define TABRIX_IMAGE_SRC_FS_WALK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_systems.h"
#include "fs_signatures.h"

namespace tabrix_image {

struct FsWalkLimits {
  // Directories deeper than this are not walked.
  unsigned most_depth = 128;
  // Inodes the search for files no directory names looks at.
  std::uint64_t most_orphan_inodes = std::uint64_t{1} << 22;
  // Content kept inside the metadata or stored compressed is read into
  // memory: this much a file, this much in all.
  std::uint64_t most_copied_file = std::uint64_t{64} << 20;
  std::uint64_t most_copied = std::uint64_t{64} << 20;
  // Media ranges known unreadable (a mapfile's unrescued areas, failed
  // reads): a FAT directory whose entries lie there is lost metadata.
  std::vector<tabrix::ByteRun> unreadable;
};

struct FsWalk {
  std::optional<FileSystemView> view;  // none: not read
  std::string refused;                 // why not, when not
  std::vector<std::string> notes;      // what was left out, and why
};

// `partition` holds the partition's bytes only; `where` names it and
// places it on the media.
FsWalk WalkFileSystem(const tabrix::Source& partition, const Partition& where,
                      const std::vector<FsKind>& kinds, const FsWalkLimits& limits = {});

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_FS_WALK_H_
