#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/file.h"

namespace tabrix::platform::system {
namespace {

struct PosixFile {
  int fd;
  std::uint64_t position;
};

// Reads up to count bytes at offset, retrying short reads and EINTR; false
// on an error. *got tells how many bytes came (fewer at the end of the file).
bool PreadFully(int fd, unsigned char* out, std::uint32_t count, std::uint64_t offset,
                std::uint32_t* got, int* error) {
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::uint32_t>(n);
  }
  *got = done;
  return true;
}

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorNegativeSeek = 131;
constexpr DWORD kErrorReadFault = 30;
constexpr DWORD kErrorInvalidParameter = 87;

// The library is loaded at start-up or with dlopen into a process that has
// room for it: the cheap TLS model is enough.
__attribute__((tls_model("initial-exec"))) thread_local DWORD last_error = NO_ERROR;

PosixFile* FromHandle(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<PosixFile*>(file);
}

DWORD ErrnoToError(int e) {
  // A failed medium is what Windows reports for an unreadable sector.
  if (e == EIO) return kErrorCrc;
  // Keep it nonzero: callers only test for "an error".
  return e == 0 ? kErrorReadFault : static_cast<DWORD>(e) + 0x10000u;
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  if (path == nullptr) {
    last_error = kErrorInvalidParameter;
    return INVALID_HANDLE_VALUE;
  }
  int fd;
  // Non-blocking, so that a FIFO without a writer cannot hold the open; the
  // flag is cleared again for what is kept.
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    last_error = ErrnoToError(errno);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    last_error = ErrnoToError(errno);
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  // Only what holds stored bytes: a regular file or a disk (image). A
  // directory fails on the original platform too; a FIFO, socket or
  // character device would block, or never end, or change as it is read.
  int flags = -1;
  if (!(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) || (flags = ::fcntl(fd, F_GETFL)) < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    last_error = ErrnoToError(S_ISDIR(st.st_mode) ? EISDIR : flags < 0 ? EINVAL : errno);
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  auto* f = new (std::nothrow) PosixFile{fd, 0};
  if (f == nullptr) {
    ::close(fd);
    last_error = ErrnoToError(ENOMEM);
    return INVALID_HANDLE_VALUE;
  }
  last_error = NO_ERROR;
  return f;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  PosixFile* f = FromHandle(file);
  if (f == nullptr) {
    last_error = kErrorInvalidHandle;
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t move;
  if (distance_high != nullptr) {
    move = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
        static_cast<std::uint32_t>(distance));
  } else if (method == FILE_BEGIN) {
    move = static_cast<std::uint32_t>(distance);  // the full unsigned 32-bit range
  } else {
    move = distance;
  }
  std::int64_t base = method == FILE_BEGIN ? 0 : static_cast<std::int64_t>(f->position);
  if (method != FILE_BEGIN && method != FILE_CURRENT) {
    struct stat st;
    if (::fstat(f->fd, &st) != 0) {
      last_error = ErrnoToError(errno);
      return INVALID_SET_FILE_POINTER;
    }
    base = st.st_size;
  }
  std::int64_t target = base + move;
  if (target < 0) {
    last_error = kErrorNegativeSeek;
    return INVALID_SET_FILE_POINTER;
  }
  f->position = static_cast<std::uint64_t>(target);
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(f->position >> 32);
  last_error = NO_ERROR;
  return static_cast<DWORD>(f->position);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void*) {
  if (bytes_read != nullptr) *bytes_read = 0;
  PosixFile* f = FromHandle(file);
  if (f == nullptr || (buffer == nullptr && count != 0)) {
    last_error = kErrorInvalidHandle;
    return 0;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  int error = 0;
  if (!PreadFully(f->fd, out, count, f->position, &done, &error)) {
    last_error = ErrnoToError(error);
    return 0;
  }
  f->position += done;
  if (bytes_read != nullptr) *bytes_read = done;
  last_error = NO_ERROR;
  return 1;
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  PosixFile* f = FromHandle(file);
  struct stat st;
  if (f == nullptr || ::fstat(f->fd, &st) != 0) {
    last_error = kErrorInvalidHandle;
    if (size_high != nullptr) *size_high = 0;
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode)) {
    // A disk's size is where its end lies; stat says 0.
    off_t end = ::lseek(f->fd, 0, SEEK_END);
    size = end < 0 ? 0 : static_cast<std::uint64_t>(end);
  }
  if (size_high != nullptr) *size_high = static_cast<DWORD>(size >> 32);
  last_error = NO_ERROR;
  return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE file) {
  PosixFile* f = FromHandle(file);
  if (f == nullptr) {
    last_error = kErrorInvalidHandle;
    return 0;
  }
  int r = ::close(f->fd);
  delete f;
  last_error = r == 0 ? NO_ERROR : ErrnoToError(errno);
  return r == 0;
}

const char* PathFindExtensionA(const char* path) {
  if (path == nullptr) return nullptr;
  const char* dot = nullptr;
  const char* p = path;
  for (; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':' || *p == ' ') {
      dot = nullptr;  // an extension ends at a separator or a blank
    } else if (*p == '.') {
      dot = p;
    }
  }
  return dot != nullptr ? dot : p;
}

DWORD GetLastError() { return last_error; }

}  // namespace tabrix::platform::system
