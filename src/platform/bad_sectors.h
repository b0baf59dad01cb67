// The 512-byte sectors of one open file whose own read failed. On a failing
// disk every failed request costs seconds of retries and wears the drive, so
// a sector that failed once is not asked again while the file is open.
//
// Only failures that mean the medium are kept (the caller decides): a
// moment's outage gives zeros for that read only.
//
// Kept as sorted runs of consecutive sectors (bad areas are mostly
// contiguous), at most kMaxRuns of them: 16 bytes a run, 1 MiB in all.
// Past that bound new failures are not remembered; the device is asked again.
#ifndef TABRIX_SRC_PLATFORM_BAD_SECTORS_H_
#define TABRIX_SRC_PLATFORM_BAD_SECTORS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace tabrix::platform {

class BadSectors {
 public:
  friend struct BadSectorInspection;

  static constexpr std::size_t kMaxRuns = 65536;
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  bool empty() const { return runs_.empty(); }

  bool Contains(std::uint64_t sector) const {
    auto it = After(sector);
    return it != runs_.begin() && sector < std::prev(it)->end;
  }

  // The first known-bad sector at or after `sector`, or kNone.
  std::uint64_t NextFrom(std::uint64_t sector) const {
    auto it = After(sector);
    if (it != runs_.begin() && sector < std::prev(it)->end) return sector;
    return it == runs_.end() ? kNone : it->first;
  }

  // Whether a sector of first..last (inclusive) is known bad.
  bool Overlaps(std::uint64_t first, std::uint64_t last) const {
    std::uint64_t next = NextFrom(first);
    return next != kNone && next <= last;
  }

  // Runs of whole sectors, ascending: [first, end) each.
  template <typename Visit>
  void ForEachRun(Visit visit) const {
    for (const Run& r : runs_) visit(r.first, r.end);
  }

  void Add(std::uint64_t sector) {
    if (sector == kNone || Contains(sector)) return;
    auto it = After(sector);  // first run starting after sector
    bool joins_before = it != runs_.begin() && std::prev(it)->end == sector;
    bool joins_after = it != runs_.end() && it->first == sector + 1;
    if (joins_before && joins_after) {
      std::prev(it)->end = it->end;
      runs_.erase(it);
    } else if (joins_before) {
      std::prev(it)->end = sector + 1;
    } else if (joins_after) {
      it->first = sector;
    } else if (runs_.size() < kMaxRuns) {
      try {
        runs_.insert(it, Run{sector, sector + 1});
      } catch (const std::bad_alloc&) {
        // Not remembered: the sector is asked again next time.
      }
    }
  }

 private:
  struct Run {
    std::uint64_t first;
    std::uint64_t end;  // one past the last bad sector
  };

  std::vector<Run>::const_iterator After(std::uint64_t sector) const {
    return std::upper_bound(runs_.begin(), runs_.end(), sector,
                            [](std::uint64_t s, const Run& r) { return s < r.first; });
  }
  std::vector<Run>::iterator After(std::uint64_t sector) {
    return std::upper_bound(runs_.begin(), runs_.end(), sector,
                            [](std::uint64_t s, const Run& r) { return s < r.first; });
  }

  std::vector<Run> runs_;
};

}  // namespace tabrix::platform

#endif  // TABRIX_SRC_PLATFORM_BAD_SECTORS_H_
