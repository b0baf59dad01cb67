// Sets of media byte ranges: what file systems claim, what is left to carve.
#ifndef TABRIX_IMAGE_SRC_SPACE_H_
#define TABRIX_IMAGE_SRC_SPACE_H_

#include <cstdint>
#include <map>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix_image {

// Keeps a set of byte ranges as a map of runs that neither overlap nor touch. Add keeps it so by
// merging and Remove by cutting, and the queries rely on it: each needs to look at a single run.
class Space {
 public:
  void Add(std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return;
    std::uint64_t from = offset, to = offset + length;
    auto it = runs_.upper_bound(from);
    // The comparison includes equality so that a run ending exactly at `from` is merged: adding
    // [10, 15) to [0, 10) gives [0, 15).
    if (it != runs_.begin() && std::prev(it)->second >= from) --it;
    while (it != runs_.end() && it->first <= to) {
      from = std::min(from, it->first);
      to = std::max(to, it->second);
      it = runs_.erase(it);
    }
    runs_.emplace(from, to);
  }
  void Remove(std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return;
    const std::uint64_t from = offset, to = offset + length;
    auto it = runs_.upper_bound(from);
    if (it != runs_.begin()) --it;
    while (it != runs_.end() && it->first < to) {
      const std::uint64_t a = it->first, b = it->second;
      if (b <= from) {
        ++it;
        continue;
      }
      // Removing [4, 6) from a run [0, 10) leaves [0, 4) and [6, 10).
      it = runs_.erase(it);
      if (a < from) runs_.emplace(a, from);
      if (b > to) {
        runs_.emplace(to, b);
        break;
      }
    }
  }
  // Whether every byte of [offset, offset + length) is in the set.
  bool Covers(std::uint64_t offset, std::uint64_t length) const {
    if (length == 0) return true;
    auto it = runs_.upper_bound(offset);
    if (it == runs_.begin()) return false;
    --it;
    // Touching runs are merged, so a range that is fully in the set lies within one run.
    return it->first <= offset && it->second >= offset + length;
  }
  bool Overlaps(std::uint64_t offset, std::uint64_t length) const {
    if (length == 0) return false;
    // Finds the last run that starts before the range ends; earlier runs end sooner, so if this
    // one stops at or before `offset`, none overlaps.
    auto it = runs_.lower_bound(offset + length);
    if (it == runs_.begin()) return false;
    --it;
    return it->second > offset;
  }
  std::vector<tabrix::ByteRun> Runs() const {
    std::vector<tabrix::ByteRun> out;
    out.reserve(runs_.size());
    for (const auto& [from, to] : runs_) out.push_back({from, to - from});
    return out;
  }
  std::uint64_t Bytes() const {
    std::uint64_t n = 0;
    for (const auto& [from, to] : runs_) n += to - from;
    return n;
  }

 private:
  std::map<std::uint64_t, std::uint64_t> runs_;  // start → end
};

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_SPACE_H_
