#include "cli/std_out.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "cli/interrupt.h"

namespace tabrix_cli {
namespace {

constexpr std::size_t kBufferSize = 1u << 16;

}  // namespace

bool StdOut::Write(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  if (buffer_.size() + size < kBufferSize) {
    buffer_.append(data, size);
    return true;
  }
  return Flush() && WriteOut(data, size);
}

bool StdOut::Line(std::string_view text) { return Print(text) && Print("\n"); }

bool StdOut::Flush() {
  if (error_ != 0) return false;
  const bool ok = WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool StdOut::TakeBack(std::uint64_t to) {
  if (to < delivered_) return false;
  if (to < taken()) buffer_.resize(static_cast<std::size_t>(to - delivered_));
  return true;
}

bool StdOut::WriteOut(const char* data, std::size_t size) {
  while (size > 0) {
    // A reader that stopped reading must not keep Ctrl-C waiting: the write
    // the signal cut short may have returned a part count, not EINTR.
    if (Interrupted()) {
      error_ = EINTR;
      return false;
    }
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    delivered_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace tabrix_cli
