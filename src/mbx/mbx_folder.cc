#include "mbx/mbx_folder.h"

#include <cstring>
#include <memory>

#include "message/destroy.h"
#include <new>

namespace tabrix {
namespace {

// Bytes of a window carried into the next search, so that a marker split
// across the boundary is still found.
constexpr std::uint32_t kCarry = 3;

}  // namespace

int CMbxFolder::Load() {
  // A host may call Load itself (slot 12): nothing may escape to it.
  try {
    return Scan();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

int CMbxFolder::Scan() {
  if (!platform::SeekTo(file(), 0)) return kCannotSeek;
  // The carried tail sits in front of the window proper.
  std::unique_ptr<unsigned char[]> storage(new (std::nothrow) unsigned char[kCarry + kWindowSize]);
  if (!storage) return kNoMemory;
  unsigned char* window = storage.get() + kCarry;
  const std::uint32_t size = platform::ClampedFileSize(file());

  std::memset(window, 0, kWindowSize);
  std::uint32_t n = 0;
  if (TolerantRead(window, kWindowSize, &n) == kCannotSeek) return kOk;

  std::uint64_t total = 0;
  std::uint32_t carried = 0;      // valid bytes in front of window
  std::uint64_t next_window = 0;
  while (n > 0) {
    // Windows follow each other: every read leaves the position behind
    // what it delivered, so the window's offset is known without asking.
    const std::uint64_t w = next_window;
    next_window += n;
    // A failing read is answered with a full window of zeros even past the
    // end of the file; without this bound a drive that fails every read
    // would keep the scan going for ever.
    if (w >= size) break;
    if (n > size - w) n = static_cast<std::uint32_t>(size - w);
    total += n;
    ReportProgress(total, size);  // the .mbx scan cannot be cancelled

    const unsigned char* begin = window - carried;
    const unsigned char* end = window + n;
    const std::uint64_t begin_offset = w - carried;
    for (const unsigned char* p = begin;; ++p) {
      p = static_cast<const unsigned char*>(std::memchr(p, mbx_layout::kMarker[1], end - p));
      if (p == nullptr) break;
      // Candidate bytes p - 1 .. p + 2, all within what was read.
      if (p > begin && p + 2 < end && std::memcmp(p - 1, mbx_layout::kMarker, 4) == 0) {
        std::uint64_t start = begin_offset + static_cast<std::uint64_t>(p - 1 - begin) + kHeaderSize;
        mutable_offsets().Append(static_cast<std::uint32_t>(start));
      }
      if (p + 1 >= end) break;
    }

    // Keep the last bytes for the next window; a full window's candidates
    // that reach past its end are judged there.
    carried = n >= kCarry ? kCarry : n;
    std::memmove(storage.get() + kCarry - carried, window + n - carried, carried);
    std::memset(window, 0, kWindowSize);
    if (TolerantRead(window, kWindowSize, &n) == kCannotSeek) break;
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
    const std::uint32_t file_size = platform::ClampedFileSize(file());
    size = file_size >= start ? file_size - start : 0;
  }
}

int CMbxFolder::OpenMessage(std::uint32_t index, CFolderMessage*& message) {
  try {
    if (index >= offsets().size()) return kNoSuchMessage;
    std::unique_ptr<CFolderMessage, Destroyer<CFolderMessage>> created(new (std::nothrow) CFolderMessage());
    if (!created) return kNoMemory;
    std::uint32_t start = offsets()[index];
    std::uint32_t size = 0;
    GetMessageSize(index, size);
    created->SetFolder(this);
    created->SetSegments(&start, &size, 1);
    created->SetSize(size);
    created->SetFile(file());
    created->fixed_block = false;
    message = created.release();
    return kOk;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

}  // namespace tabrix
