/*
 * Does the file work for outputs through descriptors: OutputDir holds one directory open and
 * reaches its entries relative to it, and OutputFile writes to a descriptor it owns. For a resumed
 * file, OutputFile first compares new bytes with the old ones and writes only past them. Its size_
 * is the logical position in both phases, and its first error sticks, so callers can check late.
 * Both classes close their descriptor on destruction.
 */
#include "output/output_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tabrix_cli {
namespace {

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

OutputDir::~OutputDir() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputDir::Check(const std::string& path, std::string* error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      *error = path + " is a symbolic link; give the directory it points to by its own name";
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      *error = path + " is not a directory";
      return false;
    }
    return true;
  }
  if (errno != ENOENT) {
    *error = "cannot use directory " + path + ": " + std::strerror(errno);
    return false;
  }
  // Trailing slashes go first, so "a/b/" has parent "a"; "out" has "." and "/out" has "/".
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const std::size_t slash = parent.rfind('/');
  parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : parent.substr(0, slash));
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "cannot create directory " + path + ": " + parent +
             " is not an existing directory (only the last directory of the path is created)";
    return false;
  }
  return true;
}

bool OutputDir::Open(const std::string& path, bool create, std::string* error, bool follow) {
  path_ = path;
  // EEXIST is no failure here: the open below decides whether what is there is a usable directory.
  if (create && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot create directory " + path + ": " + std::strerror(errno);
    return false;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW) | O_CLOEXEC);
  if (fd_ >= 0) return true;
  // Saved because the lstat below may overwrite errno.
  const int reason = errno;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    *error = path + " is a symbolic link; give the directory it points to by its own name";
  } else if (reason == ENOTDIR) {
    *error = path + " is not a directory";
  } else {
    *error = "cannot open directory " + path + ": " + std::strerror(reason);
  }
  return false;
}

std::string OutputDir::PathOf(const std::string& name) const {
  if (path_.empty() || path_.back() == '/') return path_ + name;
  return path_ + "/" + name;
}

bool OutputDir::Exists(const std::string& name) const {
  struct stat st;
  // Any error other than ENOENT counts as taken, so a name that cannot be examined is not reported
  // free.
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool OutputDir::HasNumberedName(const std::string& suffix) const {
  // closedir closes the descriptor it was given, so it gets a duplicate and fd_ stays open.
  const int fd = ::dup(fd_);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  ::rewinddir(dir);  // the descriptor's position is shared with the one kept open
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The name must be longer than the suffix, so at least one digit is needed: "12.eml" counts,
    // ".eml" does not.
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string digits = name.substr(0, name.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") == std::string::npos) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

int OutputDir::OpenExisting(const std::string& name, bool write) const {
  if (!PlainName(name)) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO with no writer.
  return ::openat(fd_, name.c_str(),
                  (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int OutputDir::Create(const std::string& name) const {
  if (!PlainName(name)) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    // O_CREAT with O_EXCL tests for the name and creates it in one step, so nothing can slip in
    // between.
    fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool OutputDir::Remove(const std::string& name) const {
  if (!PlainName(name)) {
    errno = EINVAL;
    return false;
  }
  return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::AdoptExisting(int fd, std::uint64_t existing) {
  fd_ = fd;
  existing_ = existing;
}

// Works in two phases. With 10 existing bytes and size_ at 8, a write of 5 compares 2 bytes with
// the file and writes the other 3 at offset 10.
bool OutputFile::Write(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  char old[4096];
  while (size > 0 && size_ < existing_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({size, existing_ - size_, sizeof old}));
    const ssize_t n = ::pread(fd_, old, want, static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the file is shorter than existing_ and counts as a difference. ECANCELED
    // fills error_ where no system call failed.
    if (n <= 0 || std::memcmp(old, data, static_cast<std::size_t>(n)) != 0) {
      differs_ = true;
      error_ = n < 0 ? errno : ECANCELED;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
  // pread does not move the file offset, so it must be set before the first byte past the old ones
  // is written.
  if (size > 0 && existing_ > 0 && ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET) < 0) {
    error_ = errno;
    return false;
  }
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    // Partial writes are counted as they happen, so after a failure size_ still tells how far the
    // file got.
    size_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool OutputFile::Truncate(std::uint64_t size) {
  // With 100 existing bytes and size_ at 150, cutting to 40 shortens the file to 100 and sets
  // size_ to 40; later writes compare again from there. An earlier error_ is not cleared.
  if (size < existing_) {
    if (size_ > existing_ && ::ftruncate(fd_, static_cast<off_t>(existing_)) != 0) {
      if (error_ == 0) error_ = errno;
      return false;
    }
    size_ = size;
    return true;
  }
  // ftruncate leaves the offset where it was; without the seek the next write would leave a gap of
  // zeros.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    if (error_ == 0) error_ = errno;
    return false;
  }
  size_ = size;
  return true;
}

bool OutputFile::Close() {
  // Old bytes that were never reached mean this run produced less than the file holds, which
  // counts as a difference.
  if (error_ == 0 && size_ < existing_) {
    differs_ = true;
    error_ = ECANCELED;
  }
  if (fd_ < 0) return error_ == 0;
  const int r = ::close(fd_);
  // Cleared even when close failed, so the destructor does not close the same number again.
  fd_ = -1;
  if (r != 0 && error_ == 0) error_ = errno;
  return error_ == 0;
}

// Walks down one descriptor at a time, making and opening each part relative to the one before.
// Directories made before a failure stay. `root` itself must exist and may be a link.
bool MakeDirectories(const std::string& root, const std::vector<std::string>& parts, std::string* error) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = root + ": " + std::strerror(errno);
    return false;
  }
  std::string at = root;
  for (const std::string& p : parts) {
    at += "/" + p;
    if (::mkdirat(fd, p.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = at + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // A link already at this name passes the mkdirat as EEXIST and is refused here by O_NOFOLLOW.
    const int next = ::openat(fd, p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next < 0) {
      *error = at + ": " + std::strerror(errno);
      return false;
    }
    fd = next;
  }
  ::close(fd);
  return true;
}

}  // namespace tabrix_cli
