// Reading a message from its segments: the one read both interfaces' messages
// go through. Segments that follow each other in the file with at most a
// block header between them are read with one request.
#ifndef TABRIX_SRC_MESSAGE_SEGMENT_READ_H_
#define TABRIX_SRC_MESSAGE_SEGMENT_READ_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "reader/folder_reader.h"
#include "tabrix/tabrix.h"

namespace tabrix {

inline constexpr std::uint32_t kJoinGap = 16;
// The most one joined request reads.
inline constexpr std::uint32_t kJoinSpan = 64 * 1024;
// The most one request of a long segment reads (a record may be larger
// than a 32-bit count).
inline constexpr std::uint64_t kMaxRequest = std::uint64_t{1} << 30;
// The file offset of a segment that lies nowhere in the file.
inline constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

// Reads n bytes at file position `at` into out; what lies past the end of
// the file or of the addressable range is zeros, so every later byte keeps
// its logical position. False when the position cannot be reached.
inline bool ReadPiece(FolderReader& file, std::uint64_t at, unsigned char* out, std::uint32_t n) {
  const std::uint64_t limit = file.Limit();
  std::uint32_t readable =
      at >= limit ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(n, limit - at));
  std::uint32_t got = 0;
  if (readable != 0 && file.ReadAt(at, out, readable, &got) != kOk) return false;
  if (got < n) std::memset(out + got, 0, n - got);
  return true;
}

// Copies up to `size` bytes from logical `position` of the message made of
// `segments` (ordered by logical start, each with file_offset, length and
// logical_start) whose size is `total`. 0 (*done bytes, fewer only at the
// end), kOutsideMessage (position not inside a segment), kCannotSeek (*done
// counts the valid bytes placed).
template <typename Segment, typename Count>
int ReadSegments(FolderReader& file, const std::vector<Segment>& segments, std::uint64_t total,
                 std::uint64_t position, unsigned char* out, std::uint64_t size, Count* done_out) {
  *done_out = 0;
  if (position >= total) return kOutsideMessage;
  auto it = std::upper_bound(segments.begin(), segments.end(), position,
                             [](std::uint64_t p, const Segment& s) { return p < s.logical_start; });
  if (it == segments.begin()) return kOutsideMessage;
  --it;
  if (position < it->logical_start || position - it->logical_start >= it->length) {
    return kOutsideMessage;
  }
  std::uint64_t offset = position - it->logical_start;
  if (size == 0) return kOk;

  std::uint64_t done = 0;
  // Never past the size: it may end inside a segment (the size is capped).
  const std::uint64_t wanted = std::min<std::uint64_t>(size, total - position);
  // For joined requests; lives for this call only. Without it each
  // segment is read on its own.
  std::unique_ptr<unsigned char[]> span;
  bool span_tried = false;
  // Or straight into out: only where no read can fail part way, since the
  // bytes of out past those placed take the file's bytes for a moment.
  const bool reads_never_fail = file.ReadsNeverFail();
  for (;;) {
    if (done + position >= total) return kOk;
    // The run of segments to read with one request: this one and those
    // lying just behind it in the file, as an intact chain's blocks do.
    // A piece that lies nowhere in the file (a lost block between rejoined
    // pieces) reads as zeros.
    if (std::uint64_t{it->file_offset} == kNowhere) {
      auto n = static_cast<std::uint32_t>(
          std::min<std::uint64_t>({it->length - offset, wanted - done, kMaxRequest}));
      std::memset(out + done, 0, n);
      done += n;
      *done_out = static_cast<Count>(done);
      if (n < it->length - offset) {
        offset += n;
        if (done >= wanted) return kOk;
        continue;
      }
      if (std::next(it) == segments.end() || done >= wanted) return kOk;
      ++it;
      offset = 0;
      continue;
    }
    const std::uint64_t start = std::uint64_t{it->file_offset} + offset;
    auto first = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({it->length - offset, wanted - done, kMaxRequest}));
    std::uint64_t end = start + first;
    std::uint64_t data = first;
    auto last = it;
    if (first == it->length - offset) {
      while (data < wanted - done && std::next(last) != segments.end()) {
        const Segment& next = *std::next(last);
        std::uint64_t n = std::min<std::uint64_t>(next.length, wanted - done - data);
        if (next.file_offset < end || next.file_offset - end > kJoinGap ||
            next.file_offset + n - start > kJoinSpan) {
          break;
        }
        ++last;
        end = next.file_offset + n;
        data += n;
      }
    }
    // Where the reader cannot fail and the run fits in what is left of out,
    // it is read there and its pieces moved down over the headers between
    // them: the moves touch bytes the read has just brought into the cache,
    // where a copy from a buffer of its own would write out's cold lines.
    const bool in_place =
        last != it && reads_never_fail && end - start <= wanted - done && end <= file.Limit();
    if (!in_place && last != it && !span_tried) {
      span_tried = true;
      span.reset(new (std::nothrow) unsigned char[kJoinSpan]);
    }
    if (in_place) {
      unsigned char* run = out + done;
      if (!ReadPiece(file, start, run, static_cast<std::uint32_t>(end - start))) {
        return kCannotSeek;
      }
      std::uint64_t placed = first;
      for (auto s = std::next(it);; ++s) {
        const std::uint64_t n = std::min<std::uint64_t>(s->length, wanted - done - placed);
        std::memmove(run + placed, run + (s->file_offset - start), n);
        placed += n;
        if (s == last) break;
      }
      done += placed;
    } else if (last == it || !span) {
      if (!ReadPiece(file, start, out + done, first)) return kCannotSeek;
      done += first;
      *done_out = static_cast<Count>(done);
      if (first < it->length - offset) {  // the rest of a long segment next
        offset += first;
        if (done >= wanted) return kOk;
        continue;
      }
      last = it;
    } else {
      if (!ReadPiece(file, start, span.get(), static_cast<std::uint32_t>(end - start))) {
        return kCannotSeek;
      }
      for (auto s = it;; ++s) {
        std::uint64_t from = s == it ? start : s->file_offset;
        std::uint64_t n = s == it ? first : std::min<std::uint64_t>(s->length, wanted - done);
        std::memcpy(out + done, span.get() + (from - start), n);
        done += n;
        if (s == last) break;
      }
    }
    *done_out = static_cast<Count>(done);
    if (std::next(last) == segments.end()) return kOk;
    it = std::next(last);
    offset = 0;
    if (done >= wanted) return kOk;
  }
}

}  // namespace tabrix

#endif  // TABRIX_SRC_MESSAGE_SEGMENT_READ_H_
