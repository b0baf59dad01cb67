// What the folder path names, looked at before anything opens it: only a
// regular file or a block device is read, so a FIFO cannot hang the tool in
// its open, and /dev/urandom or a file of /proc (endless or changing data)
// is not scanned.
#ifndef TABRIX_TOOLS_TABRIX_FOLDER_FILE_H_
#define TABRIX_TOOLS_TABRIX_FOLDER_FILE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace tabrix_cli {

struct FolderFile {
  std::uint64_t size = 0;    // bytes (0 when a device does not tell)
  std::time_t modified = 0;  // the file's modification time
};

// The file's facts, or nullopt with the reason in words in *why (symbolic
// links are followed: it is what they point to that is judged).
std::optional<FolderFile> LookAtFolderFile(const std::string& path, std::string* why);

// The most the library scans of a file: 4 GiB - 1 bytes.
inline constexpr std::uint64_t kLargestScanned = 0xFFFFFFFFull;

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_FOLDER_FILE_H_
