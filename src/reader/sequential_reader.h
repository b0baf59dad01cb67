// Reads a folder file front to back for a scan: large requests into a
// buffer of its own, handed out as windows in place. The buffer lives for
// one Load, so nothing it read reaches another call.
#ifndef TABRIX_SRC_READER_SEQUENTIAL_READER_H_
#define TABRIX_SRC_READER_SEQUENTIAL_READER_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "reader/folder_reader.h"
#include "tabrix/tabrix.h"

namespace tabrix {

class SequentialReader {
 public:
  // Requests of `request` bytes; windows of at most `max_window` bytes; the
  // first window starts at `start`.
  SequentialReader(FolderReader& file, std::uint64_t start, std::uint32_t request,
                   std::uint32_t max_window)
      : file_(file),
        capacity_(request + max_window),
        buffer_(new (std::nothrow) unsigned char[request + max_window]),
        start_(start) {}

  bool ok() const { return buffer_ != nullptr; }

  // The bytes of the file from `position` on, up to `length` (at most the
  // max window), in place; *count tells how many are there (fewer at the
  // end). Windows only move forwards and may start inside the one before.
  // -5 when the file could not be read at all from there, else 0.
  int Window(std::uint64_t position, std::uint32_t length, const unsigned char** window,
             std::uint32_t* count) {
    const std::uint64_t end = start_ + size_;
    if (position + length > end && !at_end_) {
      // Keep what the new window still needs, then read on behind it.
      std::uint32_t keep = position < end ? static_cast<std::uint32_t>(end - position) : 0;
      if (keep != 0) std::memmove(buffer_.get(), buffer_.get() + (position - start_), keep);
      start_ = position;
      size_ = keep;
      std::uint32_t want = capacity_ - keep;
      std::uint32_t got = 0;
      if (file_.ReadAt(start_ + keep, buffer_.get() + keep, want, &got) == kCannotSeek) {
        at_end_ = true;
        failed_ = true;
      }
      // A short read ends the file; a read around bad sectors delivers all it was asked.
      if (got < want) at_end_ = true;
      size_ += got;
    }
    const std::uint64_t have = start_ + size_;
    *window = buffer_.get() + (position - start_);
    *count = position >= have
                 ? 0
                 : static_cast<std::uint32_t>(std::min<std::uint64_t>(length, have - position));
    return *count == 0 && failed_ ? kCannotSeek : kOk;
  }

 private:
  FolderReader& file_;
  const std::uint32_t capacity_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t start_;     // file position of buffer_[0]
  std::uint32_t size_ = 0;  // bytes held
  bool at_end_ = false;
  bool failed_ = false;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_READER_SEQUENTIAL_READER_H_
