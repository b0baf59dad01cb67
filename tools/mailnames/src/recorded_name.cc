#include "mailnames/recorded_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "layout/dbx_layout.h"

namespace tabrix_mailnames {

std::optional<std::string> RecordedFolderName(const std::string& path) {
  // Only a regular file is opened here: what a named path is gets judged
  // before anything else opens it, and a device or FIFO is not touched for
  // a name.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  dbx_layout::FileHeader head{};
  dbx_layout::FileInfo info{};
  const bool read =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      ::pread(fd, &head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
      ::pread(fd, &info, sizeof info, dbx_layout::kFileInfoAt) == static_cast<ssize_t>(sizeof info);
  ::close(fd);
  if (!read || std::memcmp(head.signature, dbx_layout::kSignature, sizeof head.signature) != 0 ||
      std::memcmp(head.class_id, dbx_layout::kMessageClassId, sizeof head.class_id) != 0) {
    return std::nullopt;
  }
  const std::size_t length = ::strnlen(info.folder_name, sizeof info.folder_name);
  return std::string(info.folder_name, length);
}

}  // namespace tabrix_mailnames
