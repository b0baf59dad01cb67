// A read-ahead buffer for one open file. The library reads small pieces
// (block headers, 512-byte data areas, 8 KiB windows) one after the other;
// serving them from one 64 KiB read turns a system call per piece into one
// per 64 KiB. A read-ahead that fails (an unreadable sector somewhere in the
// 64 KiB) is not retried for that stretch: the pieces there are read as
// asked, so only the pieces that really overlap a bad sector fail.
#ifndef TABRIX_SRC_PLATFORM_READ_AHEAD_H_
#define TABRIX_SRC_PLATFORM_READ_AHEAD_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace tabrix::platform {

class ReadAhead {
 public:
  static constexpr std::uint32_t kSize = 64 * 1024;
  static constexpr std::uint64_t kAlign = 4096;

  // Copies [offset, offset + count) if it can be had from the buffer,
  // refilling it through fill(start, buffer, size, &got) when needed.
  // Returns false when the caller must read the range itself.
  template <typename Fill>
  bool Serve(std::uint64_t offset, std::uint32_t count, unsigned char* out, Fill&& fill) {
    if (count == 0 || count > kSize - kAlign) return false;
    if (!Holds(offset, count)) {
      std::uint64_t start = offset & ~(kAlign - 1);
      if (start == failed_start_) return false;
      if (!buffer_) {
        buffer_.reset(new (std::nothrow) unsigned char[kSize]);
        if (!buffer_) return false;
      }
      std::uint32_t got = 0;
      if (!fill(start, buffer_.get(), kSize, &got)) {
        valid_ = 0;
        failed_start_ = start;
        return false;
      }
      start_ = start;
      valid_ = got;
      if (!Holds(offset, count)) return false;  // at the end of the file: ask the file
    }
    std::memcpy(out, buffer_.get() + (offset - start_), count);
    return true;
  }

 private:
  bool Holds(std::uint64_t offset, std::uint32_t count) const {
    return valid_ != 0 && offset >= start_ && offset + count <= start_ + valid_;
  }

  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t start_ = 0;
  std::uint32_t valid_ = 0;
  std::uint64_t failed_start_ = ~std::uint64_t{0};
};

}  // namespace tabrix::platform

#endif  // TABRIX_SRC_PLATFORM_READ_AHEAD_H_
