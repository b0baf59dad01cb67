// What the scans, the chain walk and a message's read ask of a folder's
// bytes: reads at 64-bit positions, unreadable sectors as zeros. The slot
// interface's open file and the modern interface's sources both provide it,
// so that everything above is written once.
#ifndef TABRIX_SRC_READER_FOLDER_READER_H_
#define TABRIX_SRC_READER_FOLDER_READER_H_

#include <cstdint>

namespace tabrix {

class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // The bytes a scan covers (the slot interface clamps to 4 GiB - 1).
  virtual std::uint64_t Size() = 0;
  // One past the last position a read can reach; data that would lie at or
  // past it cannot be addressed.
  virtual std::uint64_t Limit() const = 0;
  // Reads count bytes at position. 0 with *got bytes placed (fewer only at
  // the end; unreadable sectors count, as zeros), or kCannotSeek (-5) when
  // the position cannot be reached at all (*got 0).
  virtual int ReadAt(std::uint64_t position, void* out, std::uint32_t count,
                     std::uint32_t* got) = 0;
  // Whether ReadAt always returns 0 (a source whose unreadable bytes are
  // zeros), so that a caller may place bytes it has not settled yet.
  virtual bool ReadsNeverFail() const { return false; }
};

// Reports of a scan: bytes done of the total; false asks it to stop.
class ScanProgress {
 public:
  virtual ~ScanProgress() = default;
  virtual bool Report(std::uint64_t done, std::uint64_t total) = 0;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_READER_FOLDER_READER_H_
