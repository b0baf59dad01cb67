#include "mbx/mbx_folder.h"

#include <cstring>
#include <memory>
#include <new>

#include "folder/sequential_reader.h"

namespace tabrix {
namespace {

// Bytes of a window carried into the next search, so that a marker split
// across the boundary is still found.
constexpr std::uint32_t kCarry = 3;

}  // namespace

int CMbxFolder::Scan() {
  if (!file().Seek(0)) return kCannotSeek;
  // The carried tail sits in front of each window proper.
  SequentialReader reader(file(), 0, kReadRequest, kCarry + kWindowSize);
  if (!reader.ok()) return kNoMemory;
  const std::uint32_t size = file().Size();

  const unsigned char* view = nullptr;
  std::uint32_t n = 0;
  if (reader.Window(0, kWindowSize, &view, &n) == kCannotSeek) return kOk;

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
    ReportProgress(total, size);  // the .mbx scan cannot be cancelled

    const unsigned char* begin = view;
    const unsigned char* end = view + carried + n;
    const std::uint64_t begin_offset = w - carried;
    for (const unsigned char* p = begin;; ++p) {
      p = static_cast<const unsigned char*>(std::memchr(p, mbx_layout::kMarker[1], end - p));
      if (p == nullptr) break;
      // Candidate bytes p - 1 .. p + 2, all within what was read.
      if (p > begin && p + 2 < end && std::memcmp(p - 1, mbx_layout::kMarker, 4) == 0) {
        std::uint64_t start =
            begin_offset + static_cast<std::uint64_t>(p - 1 - begin) + kHeaderSize;
        // A marker in the last 15 bytes of a 4 GiB file would start its
        // text past what a 32-bit offset holds: no message there, and the
        // one before keeps its bytes to the end.
        if (start <= 0xFFFFFFFFu) mutable_offsets().Append(static_cast<std::uint32_t>(start));
      }
      if (p + 1 >= end) break;
    }

    // Keep the last bytes for the next window; a full window's candidates
    // that reach past its end are judged there.
    carried = n >= kCarry ? kCarry : n;
    w += n;
    std::uint32_t count = 0;
    if (reader.Window(w - carried, carried + kWindowSize, &view, &count) == kCannotSeek) break;
    n = count > carried ? count - carried : 0;
  }
  return kOk;
}

void CMbxFolder::GetMessageSize(std::uint32_t index, std::uint32_t& size) {
  const std::size_t count = offsets().size();
  if (index >= count) return;
  const std::uint32_t start = offsets()[index];
  if (index + 1 < count) {
    const std::uint32_t next = offsets()[index + 1];
    size = next >= start + kHeaderSize && start + kHeaderSize >= start ? next - start - kHeaderSize
                                                                       : 0;
  } else {
    const std::uint32_t file_size = file().Size();
    size = file_size >= start ? file_size - start : 0;
  }
}

int CMbxFolder::FindPieces(std::uint32_t index, MessagePieces& pieces) {
  std::uint32_t size = 0;
  GetMessageSize(index, size);
  pieces.offsets.assign(1, offsets()[index]);
  pieces.lengths.assign(1, size);
  pieces.fixed_block = false;
  return kOk;
}

}  // namespace tabrix
