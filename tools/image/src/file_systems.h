// What The Sleuth Kit sees on the media: partitions, the file systems in
// them, their regular files (live and deleted) with where their bytes lie,
// and their unallocated space. The partition table and each file system
// are read in a child process under limits: one that cannot be read is
// noted, and its space carved.
#ifndef TABRIX_IMAGE_SRC_FILE_SYSTEMS_H_
#define TABRIX_IMAGE_SRC_FILE_SYSTEMS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices.h"
#include "tabrix/recovery.h"
#include "tabrix_image/image.h"

namespace tabrix_image {

struct FsFile {
  std::string path;      // from the file system's root, '/'-separated
  bool deleted = false;  // its metadata is no longer allocated
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  FolderOrigin::Times times;
  // Where its bytes lie; for content kept inside the metadata (resident) or
  // stored transformed (compressed), `bytes` holds it and the extent says
  // it lies nowhere.
  Extent extent;
  std::optional<std::vector<unsigned char>> bytes;
};

// A live name whose metadata could not be read.
struct LostMetadata {
  std::string path;
  std::uint64_t inode = 0;
  std::optional<std::uint64_t> at;  // its record's media offset, where known (NTFS)
  std::string why;                  // the reader's words
};

struct FileSystemView {
  std::string partition;
  std::string type;
  std::uint64_t offset = 0;  // on the media
  std::uint64_t length = 0;
  std::uint64_t cluster = 0;                 // the unit files are laid out in
  std::vector<FsFile> files;                 // regular files, each inode once
  std::vector<tabrix::ByteRun> unallocated;  // media ranges, ascending, merged
  // Where metadata was lost: the names, and the space marked used that no
  // readable record claims (carved, since the lost files lie there).
  std::vector<LostMetadata> lost;
  std::vector<tabrix::ByteRun> unclaimed;
};

struct VolumeLayout {
  std::vector<Partition> partitions;
  std::vector<FileSystemView> file_systems;
  std::vector<std::string> notes;
};

// Files smaller than this hold no folder (an .mbx header and one record).
inline constexpr std::uint64_t kSmallestFolder = 84 + 16 + 1;

// kCancelled when `keep_going` (asked now and then, also while a child
// reads) says stop.
tabrix::Result<VolumeLayout> ReadVolumes(const Image& image,
                                         const std::function<bool()>& keep_going);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_FILE_SYSTEMS_H_
