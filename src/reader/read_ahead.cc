#include "reader/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tabrix/tabrix.h"

namespace tabrix {

int ReadAhead::ReadAt(std::uint64_t position, void* out, std::uint32_t count,
                      std::uint32_t* got) {
  if (count != 0 && count <= kSmallRead) {
    int r = Serve(position, count, static_cast<unsigned char*>(out));
    if (r == kOk) {
      *got = count;
      return kOk;
    }
    // Where the fill could not even be positioned, neither can the read.
    if (r == kCannotSeek) {
      *got = 0;
      return kCannotSeek;
    }
  }
  return inner_.ReadAt(position, out, count, got);
}

int ReadAhead::Serve(std::uint64_t position, std::uint32_t count, unsigned char* out) {
  auto holds = [this](std::uint64_t at, std::uint32_t n) {
    return valid_ != 0 && at >= start_ && at + n <= start_ + valid_;
  };
  if (!holds(position, count)) {
    if (!buffer_) {
      buffer_.reset(new (std::nothrow) unsigned char[kMaxFill]);
      if (!buffer_) return kNotServed;
    }
    // Fills grow while the reads run on behind the last one (a chain in
    // file order) and start small again where they jump.
    const std::uint64_t last_end = start_ + valid_;
    bool runs_on = valid_ != 0 && position >= last_end && position < last_end + kFirstFill;
    std::uint32_t size = runs_on ? std::min(last_fill_ * 2, kMaxFill) : kFirstFill;
    const std::uint64_t start = position - position % 512;
    const std::uint64_t limit = inner_.Limit();
    if (start >= limit) return kNotServed;
    if (start + size > limit) size = static_cast<std::uint32_t>(limit - start);
    valid_ = 0;
    last_fill_ = size;
    std::uint32_t got = 0;
    if (inner_.ReadAt(start, buffer_.get(), size, &got) != kOk) return kCannotSeek;
    start_ = start;
    valid_ = got;
    if (!holds(position, count)) return kNotServed;  // the end of the file: ask it
  }
  std::memcpy(out, buffer_.get() + (position - start_), count);
  return kOk;
}

}  // namespace tabrix
