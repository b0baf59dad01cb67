// The scan's index of every block found, keyed by source position. The scan
// finds blocks in ascending position, so the index is a sequence of records
// in key order, kept in segments taken from a NodePool of its own: appends
// never move a record, look-ups are binary searches, and the link pass walks
// the records in memory order. All storage goes back to the heap at once
// with the pool.
#ifndef TABRIX_SRC_DBX_BLOCK_INDEX_H_
#define TABRIX_SRC_DBX_BLOCK_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbx/node_pool.h"

namespace tabrix {

// What a caller hands to Add. Block size and data length are not kept:
// nothing after the acceptance test looks at them.
struct DbxBlockRecord {
  std::uint64_t position = 0;
  std::uint64_t next = 0;  // 0: none
  // Whether some block names this one as its next. A flag of its own, not
  // "predecessor position 0", so a block at position 0 is handled.
  bool has_predecessor = false;
};

class DbxBlockIndex {
 public:
  // Records per segment (a power of two, so that finding record i costs a
  // shift and a mask): one pool slot of 16 KiB each.
  static constexpr std::size_t kSegmentShift = 10;
  static constexpr std::size_t kPerSegment = std::size_t{1} << kSegmentShift;
  static constexpr std::size_t kNotFound = ~std::size_t{0};

  // Takes its own copy of `pool` (which must have no chunks yet).
  explicit DbxBlockIndex(const NodePool& pool = NodePool()) : pool_(pool) {}
  DbxBlockIndex(const DbxBlockIndex&) = delete;
  DbxBlockIndex& operator=(const DbxBlockIndex&) = delete;
  // The pool frees every segment at once.
  ~DbxBlockIndex() = default;

  // Adds the record under its position, which must not be below the last
  // one added; an equal position replaces the stored record. Throws
  // std::bad_alloc when no segment can be had.
  void Add(const DbxBlockRecord& record) {
    if (size_ != 0 && position(size_ - 1) == record.position) {
      Put(size_ - 1, record);
      return;
    }
    if (size_ == segments_.size() * kPerSegment) {
      // The directory grows geometrically (push_back); only the segment
      // itself comes from the pool.
      void* segment = pool_.Allocate(static_cast<std::uint32_t>(kPerSegment * sizeof(Packed)));
      try {
        segments_.push_back(static_cast<Packed*>(segment));
      } catch (...) {
        pool_.Free(segment, static_cast<std::uint32_t>(kPerSegment * sizeof(Packed)));
        throw;
      }
    }
    Put(size_, record);
    ++size_;
  }

  // Index of the record at `position`, or kNotFound.
  std::size_t Find(std::uint64_t at) const {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (position(mid) < at) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < size_ && position(lo) == at ? lo : kNotFound;
  }

  std::size_t size() const { return size_; }
  std::uint64_t position(std::size_t i) const { return slot(i).position & kPositionMask; }
  std::uint64_t next(std::size_t i) const { return slot(i).next; }
  bool has_predecessor(std::size_t i) const { return (slot(i).position & kFlag) != 0; }
  void MarkPredecessor(std::size_t i) { slot(i).position |= kFlag; }
  DbxBlockRecord at(std::size_t i) const { return {position(i), next(i), has_predecessor(i)}; }
  const NodePool& pool() const { return pool_; }

 private:
  // 16 bytes a block: the flag lives in the position's top bit, since no
  // source reaches 2^63 bytes.
  struct Packed {
    std::uint64_t position;
    std::uint64_t next;
  };
  static constexpr std::uint64_t kFlag = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kPositionMask = kFlag - 1;

  Packed& slot(std::size_t i) { return segments_[i >> kSegmentShift][i & (kPerSegment - 1)]; }
  const Packed& slot(std::size_t i) const {
    return segments_[i >> kSegmentShift][i & (kPerSegment - 1)];
  }
  void Put(std::size_t i, const DbxBlockRecord& r) {
    slot(i) = Packed{(r.position & kPositionMask) | (r.has_predecessor ? kFlag : 0), r.next};
  }

  NodePool pool_;  // declared first: outlives the directory that points into it
  std::vector<Packed*> segments_;
  std::size_t size_ = 0;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_BLOCK_INDEX_H_
