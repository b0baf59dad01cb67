/*
 * Puts bytes at given offsets into a file or a string, and moves the offsets for a writer whose
 * own begin elsewhere. A failed system call is thrown with the path and errno's text, except in
 * the destructor, which closes silently. Call Close() to learn of an error that shows up at the
 * end.
 */
#include "sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace forge {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

FileSink::FileSink(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) Fail("cannot create", path);
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void FileSink::Write(std::uint64_t at, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_, data, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path_);
    }
    data += w;
    at += static_cast<std::uint64_t>(w);
    n -= static_cast<std::size_t>(w);
    if (at > size_) size_ = at;
  }
}

void FileSink::Resize(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("cannot resize", path_);
  size_ = size;
}

void FileSink::Close() {
  // fd_ is cleared before the close, so the destructor does not close it a second time when this
  // throws.
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) Fail("cannot close", path_);
}

void MemorySink::Write(std::uint64_t at, const char* data, std::size_t n) {
  if (n == 0) return;
  if (at + n > bytes_.size()) bytes_.resize(at + n);
  std::memcpy(&bytes_[at], data, n);
}

void ShiftedSink::Write(std::uint64_t at, const char* data, std::size_t n) {
  std::int64_t to = static_cast<std::int64_t>(at) + shift_;
  if (to < 0) {
    // With a shift of -100, 30 bytes at 90 lose their first 10 and the other 20 go to offset 0.
    const std::uint64_t skip = static_cast<std::uint64_t>(-to);
    if (skip >= n) return;
    data += skip;
    n -= skip;
    to = 0;
  }
  out_.Write(static_cast<std::uint64_t>(to), data, n);
}

}  // namespace forge
