// A path as a device: a regular file or a block device, read with pread so
// that several threads may read at once.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "recovery/source_core.h"

namespace tabrix::detail {
namespace {

class PathDevice final : public Device {
 public:
  PathDevice(int fd, bool disk) : fd_(fd), disk_(disk) {}
  ~PathDevice() override { ::close(fd_); }
  PathDevice(const PathDevice&) = delete;
  PathDevice& operator=(const PathDevice&) = delete;

  std::uint64_t Size() override {
    if (disk_) {
      off_t end = ::lseek(fd_, 0, SEEK_END);
      return end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count,
                    std::size_t* got) override {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return errno == EIO ? ReadStatus::kMediaError : ReadStatus::kFailed;
      }
      if (n == 0) break;  // the end of the file
      done += static_cast<std::size_t>(n);
    }
    *got = done;
    return ReadStatus::kOk;
  }

  bool ConcurrentReads() const override { return true; }

 private:
  int fd_;
  bool disk_;
};

}  // namespace

std::shared_ptr<Device> OpenPathDevice(const std::string& path, Status* status) {
  int fd;
  // Non-blocking, so that a FIFO without a writer cannot hold the open.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    *status = Status(ErrorCode::kCannotOpen, "cannot open " + path + ": " + std::strerror(e), e);
    return nullptr;
  }
  struct stat st;
  int flags = -1;
  const char* why = nullptr;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
    why = std::strerror(error);
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    why = "it is a directory";
  } else if (!(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    // A FIFO, socket or character device would block, never end, or
    // change as it is read.
    why = "it is not a regular file or a disk";
  } else if ((flags = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    error = errno;
    why = std::strerror(error);
  }
  if (why != nullptr) {
    ::close(fd);
    *status = Status(ErrorCode::kCannotOpen, "cannot open " + path + ": " + why, error);
    return nullptr;
  }
  return std::make_shared<PathDevice>(fd, S_ISBLK(st.st_mode));
}

}  // namespace tabrix::detail
