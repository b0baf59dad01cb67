#include "dbx/dbx_chain.h"

#include <cstring>
#include <set>

#include "dbx/header_probes.h"
#include "tabrix/tabrix.h"

namespace tabrix {
namespace {

// The blocks a walk has taken. Chains mostly run forwards, so a block past
// every one taken so far is new without a search; only a chain that has
// turned back needs the ordered set.
class VisitedBlocks {
 public:
  bool empty() const { return count_ == 0; }
  // False when the block was taken before.
  bool Insert(std::uint64_t offset) {
    if (ordered_.empty()) {
      if (count_ == 0 || offset > last_) {
        last_ = offset;
        ++count_;
        return true;
      }
      ordered_.insert(taken_->begin(), taken_->end());
    }
    if (!ordered_.insert(offset).second) return false;
    ++count_;
    return true;
  }
  // The ascending offsets taken so far are the walk's own list.
  explicit VisitedBlocks(const std::vector<std::uint64_t>* taken) : taken_(taken) {}

 private:
  const std::vector<std::uint64_t>* taken_;
  std::set<std::uint64_t> ordered_;
  std::uint64_t last_ = 0;
  std::size_t count_ = 0;
};

// The walk's test: unlike the scan's, a data block may use 0 bytes.
DbxBlockKind ChainKind(const DbxBlockHeader& h) {
  if (h.area_size == kDataAreaSize && h.used <= 512) return DbxBlockKind::kData;
  if (h.area_size == kFreedFreeLength && h.used == kFreedTotalLength) {
    return DbxBlockKind::kFreed;
  }
  return DbxBlockKind::kNone;
}

}  // namespace

int WalkChain(FolderReader& file, std::uint64_t start, bool require_start, ChainWalk& walk,
              const DbxBlockIndex* index) {
  walk.offsets.clear();
  walk.lengths.clear();
  walk.kind = DbxBlockKind::kNone;
  walk.end = ChainEnd::kLast;
  std::size_t hint = DbxBlockIndex::kNotFound - 1;
  const std::uint64_t limit = file.Limit();
  std::uint64_t pos = start;
  std::uint64_t delta = 0;
  VisitedBlocks visited(&walk.offsets);
  unsigned char buffer[24];

  for (;;) {
    DbxBlockHeader h;
    const std::size_t k = index == nullptr || (require_start && visited.empty())
                              ? DbxBlockIndex::kNotFound
                              : index->FindAfter(hint, pos);
    if (k != DbxBlockIndex::kNotFound) {
      hint = k;
      h.self = index->own(k);
      h.area_size = index->freed(k) ? kFreedFreeLength : kDataAreaSize;
      h.used = index->used(k);
      h.next = index->next(k);
    } else {
      std::memset(buffer, 0, sizeof buffer);
      std::uint32_t got = 0;
      if (file.ReadAt(pos, buffer, sizeof buffer, &got) != kOk) {
        walk.end = ChainEnd::kUnreachable;
        break;
      }
      h = LoadHeader(buffer);
    }
    DbxBlockKind kind = ChainKind(h);
    if (kind == DbxBlockKind::kNone) {
      if (visited.empty()) return kNotMessageStart;
      walk.end = pos >= file.Size() ? ChainEnd::kBeyondEnd : ChainEnd::kMissing;
      walk.end_position = pos;
      break;
    }
    if (walk.kind != DbxBlockKind::kNone && kind != walk.kind) {
      walk.end = ChainEnd::kOtherKind;
      walk.end_position = pos;
      break;
    }
    walk.kind = kind;
    std::uint32_t length = kind == DbxBlockKind::kData ? h.used : kFreedSegmentLength;
    if (visited.empty()) {
      if (require_start && !StartsLikeMailHeader(buffer + kDbxHeaderSize + 4)) {
        return kNotMessageStart;
      }
      delta = pos - h.self;
      walk.delta = delta;
    }
    // A header in the last 16 bytes of the addressable range has its data
    // past it: as unreachable as a position that cannot be set.
    if (pos > limit - kDbxHeaderSize) {
      if (visited.empty()) return kCannotSeek;
      walk.end = ChainEnd::kUnreachable;
      break;
    }
    std::uint64_t data_offset = pos + kDbxHeaderSize;
    if (!visited.Insert(data_offset)) {  // a loop: stop before repeating
      walk.end = ChainEnd::kLoop;
      break;
    }
    walk.offsets.push_back(data_offset);
    walk.lengths.push_back(length);
    if (h.next == 0) break;
    pos = RebasePosition(limit, h.next + delta);
    if (pos == 0) break;
  }
  if (walk.offsets.empty()) return kCannotSeek;
  return kOk;
}

}  // namespace tabrix
