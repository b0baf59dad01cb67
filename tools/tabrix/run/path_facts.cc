/*
 * Judges a path by its metadata before a folder is opened, and later whether a message's bytes
 * still lie within the file. LookAtPath refuses first by file type, then by file system, and opens
 * nothing but a block device, to measure it. NothingLeft compares the size of the file now with
 * the segments a scan found. Neither keeps state between calls.
 */
#include "run/path_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabrix_cli {
namespace {

// File systems whose files are made up by the kernel as they are read.
constexpr long kProcMagic = 0x9fa0;
constexpr long kSysfsMagic = 0x62656572;

const char* WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  return "not a regular file";
}

}  // namespace

std::optional<PathFacts> LookAtPath(const std::string& path, std::string* why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    *why = std::string("it is ") + WhatItIs(st.st_mode) +
           ", not a folder file (only regular files and block devices are read)";
    return std::nullopt;
  }
  struct statfs fs;
  // A failing statfs refuses nothing: the file then passes as an ordinary one.
  if (S_ISREG(st.st_mode) && ::statfs(path.c_str(), &fs) == 0 &&
      (static_cast<long>(fs.f_type) == kProcMagic || static_cast<long>(fs.f_type) == kSysfsMagic)) {
    *why = "it is a file the kernel makes up as it is read (/proc or /sys), not a folder file";
    return std::nullopt;
  }
  PathFacts file;
  file.size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode)) {
    // A device's size is where its end is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A device that cannot be opened keeps the size stat gave; one that cannot seek to its end
    // gets 0. Neither is a refusal.
    if (fd >= 0) {
      const off_t end = ::lseek(fd, 0, SEEK_END);
      file.size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
      ::close(fd);
    }
  }
  file.modified = st.st_mtime;
  return file;
}

bool NothingLeft(const std::string& path, const std::vector<tabrix::Segment>& segments) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || segments.empty()) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  for (const tabrix::Segment& s : segments) {
    // At a size of 1000, a segment at offset 999 still has a byte in the file, one at 1000 has
    // none.
    if (s.offset < size) return false;
  }
  return true;
}

}  // namespace tabrix_cli
