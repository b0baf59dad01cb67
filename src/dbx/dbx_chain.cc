#include "dbx/dbx_chain.h"

#include <chrono>
#include <cstddef>
#include <cstring>

#include "dbx/header_probes.h"
#include "tabrix/tabrix.h"

namespace tabrix {
namespace {

// The blocks a walk has taken. Chains mostly run forwards, so a block past
// every one taken so far is new without a search; only a chain that has
// turned back needs a set, a hash table of its own (open addressing: one
// allocation per growth, not one per block). Its hash is keyed per process,
// so that no forged file can lay a chain on colliding slots.
class VisitedBlocks {
 public:
  // The ascending offsets taken so far are the walk's own list.
  explicit VisitedBlocks(const std::vector<std::uint64_t>* taken) : taken_(taken) {}

  bool empty() const { return count_ == 0; }
  // False when the block was taken before.
  bool Insert(std::uint64_t offset) {
    if (slots_.empty()) {
      if (count_ == 0 || offset > last_) {
        last_ = offset;
        ++count_;
        return true;
      }
      Grow(taken_->size() * 4);
      for (std::uint64_t taken : *taken_) Place(taken);
    }
    if (Contains(offset)) return false;
    if ((count_ + 1) * 2 > slots_.size()) Grow(slots_.size() * 2);
    Place(offset);
    ++count_;
    return true;
  }

 private:
  static std::uint64_t Key() {
    static const std::uint64_t key = [] {
      int local = 0;
      std::uint64_t k = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local)) ^
                        static_cast<std::uint64_t>(
                            std::chrono::steady_clock::now().time_since_epoch().count());
      k ^= k >> 31;
      k *= 0x9E3779B97F4A7C15u;
      return k | 1;
    }();
    return key;
  }
  std::size_t Slot(std::uint64_t offset) const {
    return static_cast<std::size_t>(((offset + 1) * Key()) >> shift_);
  }
  bool Contains(std::uint64_t offset) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Slot(offset);; i = (i + 1) & mask) {
      if (slots_[i] == 0) return false;
      if (slots_[i] == offset + 1) return true;
    }
  }
  // Stored as offset + 1: 0 marks an empty slot.
  void Place(std::uint64_t offset) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Slot(offset);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = offset + 1;
  }
  // A table of at least `want` slots (a power of two), the old ones placed again.
  void Grow(std::size_t want) {
    std::size_t size = 16;
    int bits = 4;
    while (size < want) {
      size *= 2;
      ++bits;
    }
    std::vector<std::uint64_t> old(size, 0);
    old.swap(slots_);
    shift_ = 64 - bits;
    for (std::uint64_t key : old) {
      if (key != 0) Place(key - 1);
    }
  }

  const std::vector<std::uint64_t>* taken_;
  std::vector<std::uint64_t> slots_;
  int shift_ = 60;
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
    // The first block's text is tested where the scan tested it; only where
    // it did not is the block read from the file.
    const bool first_tested = require_start && visited.empty();
    std::size_t k = index == nullptr ? DbxBlockIndex::kNotFound : index->FindAfter(hint, pos);
    DbxStartProbe start = DbxStartProbe::kUnknown;
    if (first_tested && k != DbxBlockIndex::kNotFound) {
      start = index->start_probe(k);
      if (start == DbxStartProbe::kUnknown) k = DbxBlockIndex::kNotFound;
    }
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
      if (first_tested && (start == DbxStartProbe::kUnknown
                               ? !StartsLikeMailHeader(buffer + kDbxHeaderSize + 4)
                               : start == DbxStartProbe::kNoStart)) {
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
