// The scan's index of every block found, keyed by source position. The scan
// finds blocks in ascending position, so the index is a sequence of records
// in key order, kept in segments taken from a NodePool of its own: appends
// never move a record, look-ups are binary searches, and the link pass walks
// the records in memory order. All storage goes back to the heap at once
// with the pool.
#ifndef TABRIX_SRC_DBX_BLOCK_INDEX_H_
#define TABRIX_SRC_DBX_BLOCK_INDEX_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbx/node_pool.h"

namespace tabrix {

// What a caller hands to Add: where the block lies and its header's
// fields, so that a chain can be walked from the index without reading the
// headers again.
struct DbxBlockRecord {
  std::uint64_t position = 0;
  std::uint32_t own = 0;   // the offset the block records for itself
  std::uint32_t next = 0;  // its next offset as recorded, 0: none
  std::uint16_t used = 0;  // data length (528 for a freed block)
  bool freed = false;      // a freed block (else a data block)
  // Whether some block names this one as its next. A flag of its own, not
  // "predecessor position 0", so a block at position 0 is handled.
  bool has_predecessor = false;
};

// What the scan saw of a block's text start (bytes 4 to 7 of its data area,
// which the walk tests for the start of a mail header), where it looked.
enum class DbxStartProbe : std::uint8_t { kUnknown, kNoStart, kStart };

class DbxBlockIndex {
 public:
  // Tests look at its pool through it.
  friend struct NodePoolInspection;

  // Records per segment (a power of two, so that finding record i costs a
  // shift and a mask): one pool slot of 16 KiB each.
  static constexpr std::size_t kSegmentShift = 10;
  static constexpr std::size_t kPerSegment = std::size_t{1} << kSegmentShift;
  static constexpr std::size_t kNotFound = ~std::size_t{0};

  DbxBlockIndex() = default;
  DbxBlockIndex(const DbxBlockIndex&) = delete;
  DbxBlockIndex& operator=(const DbxBlockIndex&) = delete;
  // The pool frees every segment at once.
  ~DbxBlockIndex() = default;

  // Adds the record under its position (below 2^48), which must not be
  // below the last one added; an equal position replaces the stored record. Throws
  // std::bad_alloc when no segment can be had.
  void Add(const DbxBlockRecord& record) {
    Add(record.position, record.own, record.next, record.used, record.freed,
        record.has_predecessor);
  }
  // The same from the fields themselves: the scan's path, which builds no
  // record on the stack (its narrow fields, stored and then read back as
  // one word, stall the processor's store forwarding at every block).
  void Add(std::uint64_t at, std::uint32_t own, std::uint32_t next, std::uint16_t used,
           bool freed, bool has_predecessor = false,
           DbxStartProbe start = DbxStartProbe::kUnknown) {
    const Packed packed{(at & kPositionMask) | (std::uint64_t{used} & kUsedMask) << kUsedShift |
                            (freed ? kFreed : 0) | (has_predecessor ? kPredecessor : 0) |
                            static_cast<std::uint64_t>(start) << kStartShift,
                        own, next};
    if (size_ != 0 && position(size_ - 1) == at) {
      slot(size_ - 1) = packed;
      return;
    }
    if (size_ == segments_.size() * kPerSegment) {
      // The directory grows geometrically (push_back); only the segment
      // itself comes from the pool.
      void* segment = pool_.Allocate(static_cast<std::uint32_t>(kPerSegment * sizeof(Packed)));
      try {
        segments_.push_back({static_cast<Packed*>(segment), at & kPositionMask});
      } catch (...) {
        pool_.Free(segment, static_cast<std::uint32_t>(kPerSegment * sizeof(Packed)));
        throw;
      }
    }
    slot(size_) = packed;
    ++size_;
  }

  // Index of the record at `position`, or kNotFound.
  // The segment first, by the directory's first positions (a few KiB, in
  // cache), then the record within its segment: two short searches over
  // contiguous memory instead of one long one that misses the cache at
  // every step.
  std::size_t Find(std::uint64_t at) const {
    std::size_t lo = 0, hi = segments_.size();
    while (lo < hi) {  // the first segment whose first position is above `at`
      std::size_t mid = lo + (hi - lo) / 2;
      if (segments_[mid].first <= at) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == 0) return kNotFound;
    const std::size_t segment = lo - 1;
    const Packed* records = segments_[segment].records;
    const std::size_t base = segment << kSegmentShift;
    std::size_t low = 0, high = std::min(kPerSegment, size_ - base);
    while (low < high) {
      std::size_t mid = low + (high - low) / 2;
      if ((records[mid].word & kPositionMask) < at) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low < std::min(kPerSegment, size_ - base) && (records[low].word & kPositionMask) == at
               ? base + low
               : kNotFound;
  }

  std::size_t size() const { return size_; }
  std::uint64_t position(std::size_t i) const { return slot(i).word & kPositionMask; }
  std::uint32_t own(std::size_t i) const { return slot(i).own; }
  std::uint32_t next(std::size_t i) const { return slot(i).next; }
  std::uint16_t used(std::size_t i) const {
    return static_cast<std::uint16_t>((slot(i).word >> kUsedShift) & kUsedMask);
  }
  bool freed(std::size_t i) const { return (slot(i).word & kFreed) != 0; }
  bool has_predecessor(std::size_t i) const { return (slot(i).word & kPredecessor) != 0; }
  void MarkPredecessor(std::size_t i) { slot(i).word |= kPredecessor; }
  DbxStartProbe start_probe(std::size_t i) const {
    return static_cast<DbxStartProbe>((slot(i).word >> kStartShift) & 3);
  }
  DbxBlockRecord at(std::size_t i) const {
    return {position(i), own(i), next(i), used(i), freed(i), has_predecessor(i)};
  }
  // The record at `position`, trying the one after `hint` first (a chain in
  // file order); kNotFound when there is none.
  std::size_t FindAfter(std::size_t hint, std::uint64_t at) const {
    if (hint + 1 < size_ && position(hint + 1) == at) return hint + 1;
    return Find(at);
  }

 private:
  // 16 bytes a block: the position in the low 48 bits (256 TiB), the data
  // length and the flags above it.
  struct Packed {
    std::uint64_t word;
    std::uint32_t own;
    std::uint32_t next;
  };
  static constexpr std::uint64_t kPositionMask = (std::uint64_t{1} << 48) - 1;
  static constexpr int kUsedShift = 48;
  static constexpr std::uint64_t kUsedMask = 0x3FF;
  static constexpr std::uint64_t kFreed = std::uint64_t{1} << 58;
  static constexpr int kStartShift = 59;  // two bits: a DbxStartProbe
  static constexpr std::uint64_t kPredecessor = std::uint64_t{1} << 63;

  // A segment of the directory: its records and the position of its first.
  struct Segment {
    Packed* records;
    std::uint64_t first;
  };

  Packed& slot(std::size_t i) {
    return segments_[i >> kSegmentShift].records[i & (kPerSegment - 1)];
  }
  const Packed& slot(std::size_t i) const {
    return segments_[i >> kSegmentShift].records[i & (kPerSegment - 1)];
  }

  NodePool pool_;  // declared first: outlives the directory that points into it
  std::vector<Segment> segments_;
  std::size_t size_ = 0;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_BLOCK_INDEX_H_
