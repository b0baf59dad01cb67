#include "medium.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tabrix_image {
namespace {

using tabrix::Device;

Device::ReadStatus FromErrno(int e) {
  return e == EIO ? Device::ReadStatus::kMediaError : Device::ReadStatus::kFailed;
}

// A regular file: positional reads straight into the spans.
class FileMedium final : public Medium {
 public:
  FileMedium(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileMedium() override { ::close(fd_); }
  FileMedium(const FileMedium&) = delete;
  FileMedium& operator=(const FileMedium&) = delete;
  std::uint64_t Size() const override { return size_; }
  std::uint32_t SectorSize() const override { return 512; }

  Device::ReadStatus Read(std::uint64_t offset, const Span* spans, std::size_t count,
                          std::size_t* got) override {
    *got = 0;
    std::vector<iovec> io(count);
    for (std::size_t i = 0; i < count; ++i) io[i] = {spans[i].data, spans[i].length};
    std::size_t first = 0;
    while (first < io.size()) {
      const ssize_t n = ::preadv(fd_, io.data() + first, static_cast<int>(io.size() - first),
                                 static_cast<off_t>(offset + *got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return FromErrno(errno);
      }
      if (n == 0) break;  // the end of the file
      *got += static_cast<std::size_t>(n);
      // A short read: go on from where it stopped.
      auto left = static_cast<std::size_t>(n);
      while (first < io.size() && left >= io[first].iov_len) left -= io[first++].iov_len;
      if (first < io.size()) {
        io[first].iov_base = static_cast<unsigned char*>(io[first].iov_base) + left;
        io[first].iov_len -= left;
      }
    }
    return Device::ReadStatus::kOk;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// A block device read with O_DIRECT: each request goes to the device as it
// is, through a buffer aligned as the device wants.
class DiskMedium final : public Medium {
 public:
  DiskMedium(int fd, std::uint64_t size, std::uint32_t sector)
      : fd_(fd), size_(size), sector_(sector) {}
  ~DiskMedium() override { ::close(fd_); }
  DiskMedium(const DiskMedium&) = delete;
  DiskMedium& operator=(const DiskMedium&) = delete;
  std::uint64_t Size() const override { return size_; }
  std::uint32_t SectorSize() const override { return sector_; }

  Device::ReadStatus Read(std::uint64_t offset, const Span* spans, std::size_t count,
                          std::size_t* got) override {
    *got = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += spans[i].length;
    const std::size_t align = std::max<std::size_t>(sector_, 4096);
    void* raw = nullptr;
    if (total == 0) return Device::ReadStatus::kOk;
    if (::posix_memalign(&raw, align, (total + align - 1) / align * align) != 0) {
      return Device::ReadStatus::kFailed;
    }
    std::unique_ptr<unsigned char, void (*)(void*)> buffer(static_cast<unsigned char*>(raw),
                                                           std::free);
    std::size_t done = 0;
    Device::ReadStatus status = Device::ReadStatus::kOk;
    while (done < total) {
      const ssize_t n =
          ::pread(fd_, buffer.get() + done, total - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        status = FromErrno(errno);
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      // A short read stops at a sector boundary or the end; only what
      // follows a whole sector can be asked for again.
      if (done % sector_ != 0) break;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < count && at < done; ++i) {
      const std::size_t n = std::min(spans[i].length, done - at);
      std::memcpy(spans[i].data, buffer.get() + at, n);
      at += n;
    }
    *got = done;
    return status;
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::uint32_t sector_;
};

}  // namespace

std::shared_ptr<Medium> OpenMedium(const std::string& path, tabrix::Status* status) {
  auto fail = [&](const std::string& why, int e) {
    *status = tabrix::Status(tabrix::ErrorCode::kCannotOpen, "cannot open " + path + ": " + why, e);
    return nullptr;
  };
  int fd;
  // Read-only and non-blocking, so that a FIFO without a writer cannot hold
  // the open; what is neither a file nor a disk is refused below.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    return fail(std::strerror(e), e);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(std::strerror(e), e);
  }
  if (S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_shared<FileMedium>(fd, static_cast<std::uint64_t>(st.st_size));
  }
  if (!S_ISBLK(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file or a disk",
                0);
  }
  int sector = 0;
  std::uint64_t bytes = 0;
  if (::ioctl(fd, BLKSSZGET, &sector) != 0 || sector <= 0 || (sector & (sector - 1)) != 0 ||
      ::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
    const int e = errno;
    ::close(fd);
    return fail("its sector size cannot be had", e);
  }
  // Past the page cache where the device allows it; a device that does not
  // is read through it, still aligned.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, (flags & ~O_NONBLOCK) | O_DIRECT) != 0) {
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return std::make_shared<DiskMedium>(fd, bytes, static_cast<std::uint32_t>(sector));
}

}  // namespace tabrix_image
