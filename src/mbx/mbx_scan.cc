#include "mbx/mbx_scan.h"

#include <cstring>
#include <new>

#include "reader/sequential_reader.h"
#include "tabrix/tabrix.h"

namespace tabrix {
namespace {

// Bytes of a window carried into the next search, so that a marker split
// across the boundary is still found.
constexpr std::uint32_t kCarry = 3;

}  // namespace

MbxScanOutcome ScanMbx(FolderReader& file, ScanProgress* progress, bool cancellable,
                       std::uint32_t request, MessageOffsetList& starts) {
  MbxScanOutcome out;
  // The carried tail sits in front of each window proper.
  SequentialReader reader(file, 0, request, kCarry + kMbxWindowSize);
  if (!reader.ok()) throw std::bad_alloc();
  const std::uint64_t size = file.Size();
  const std::uint64_t limit = file.Limit();

  const unsigned char* view = nullptr;
  std::uint32_t n = 0;
  if (reader.Window(0, kMbxWindowSize, &view, &n) == kCannotSeek) return out;

  std::uint64_t total = 0;
  std::uint32_t carried = 0;  // valid bytes in front of the window
  std::uint64_t w = 0;        // the window's file offset
  while (n > 0) {
    // A failing read is answered with a full window of zeros even past the
    // end of the file; without this bound a drive that fails every read
    // would keep the scan going for ever.
    if (w >= size) break;
    if (n > size - w) n = static_cast<std::uint32_t>(size - w);
    total += n;
    out.scanned = total;
    if (progress != nullptr && !progress->Report(total, size) && cancellable) {
      out.result = kAbandoned;
      return out;
    }

    const unsigned char* begin = view;
    const unsigned char* end = view + carried + n;
    const std::uint64_t begin_offset = w - carried;
    for (const unsigned char* p = begin;; ++p) {
      p = static_cast<const unsigned char*>(std::memchr(p, mbx_layout::kMarker[1], end - p));
      if (p == nullptr) break;
      // Candidate bytes p - 1 .. p + 2, all within what was read.
      if (p > begin && p + 2 < end && std::memcmp(p - 1, mbx_layout::kMarker, 4) == 0) {
        std::uint64_t start =
            begin_offset + static_cast<std::uint64_t>(p - 1 - begin) + kMbxHeaderSize;
        // A marker in the last 15 bytes of the addressable range would start
        // its text where no position reaches: no message there, and the one
        // before keeps its bytes to the end.
        if (start <= limit) starts.Append(start);
      }
      if (p + 1 >= end) break;
    }

    // Keep the last bytes for the next window; a full window's candidates
    // that reach past its end are judged there.
    carried = n >= kCarry ? kCarry : n;
    w += n;
    std::uint32_t count = 0;
    if (reader.Window(w - carried, carried + kMbxWindowSize, &view, &count) == kCannotSeek) break;
    n = count > carried ? count - carried : 0;
  }
  return out;
}

std::uint64_t MbxTextSize(const MessageOffsetList& starts, std::size_t index,
                          std::uint64_t file_size) {
  const std::uint64_t start = starts[index];
  if (index + 1 < starts.size()) {
    const std::uint64_t next = starts[index + 1];
    return next >= start + kMbxHeaderSize ? next - start - kMbxHeaderSize : 0;
  }
  return file_size >= start ? file_size - start : 0;
}

}  // namespace tabrix
