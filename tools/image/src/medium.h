// The medium as the operating system gives it: a regular file or a block
// device, opened read-only, asked one request at a time, each aligned to the
// medium's logical sector size.
#ifndef TABRIX_IMAGE_SRC_MEDIUM_H_
#define TABRIX_IMAGE_SRC_MEDIUM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tabrix/recovery.h"

namespace tabrix_image {

// Where a request's bytes go, in turn.
struct Span {
  unsigned char* data;
  std::size_t length;
};

class Medium {
 public:
  virtual ~Medium() = default;
  virtual std::uint64_t Size() const = 0;
  // The logical sector size: every request's offset and total length are
  // multiples of it (a raw device refuses anything else).
  virtual std::uint32_t SectorSize() const = 0;
  // One request: the bytes at `offset` into the spans. kOk with *got below
  // the total only at the medium's end; kMediaError when the medium failed
  // (EIO), kFailed for any other failure.
  virtual tabrix::Device::ReadStatus Read(std::uint64_t offset, const Span* spans,
                                          std::size_t count, std::size_t* got) = 0;
  // Whether Read may run on several threads at once.
  virtual bool ConcurrentReads() const { return true; }
};

// A regular file (sectors of 512 bytes, the bad-sector memory's unit) or a
// block device (its logical sector size; read past the page cache, which
// would widen one bad sector to a page and read ahead into bad areas).
// Never opened for writing. Null with the reason in *status.
std::shared_ptr<Medium> OpenMedium(const std::string& path, tabrix::Status* status);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_MEDIUM_H_
