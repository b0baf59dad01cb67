/*
 * Packs full groups of offsets into shared byte chunks and searches the list. Append collects
 * plain offsets and calls Seal when the next one finds the group full, so the newest 1 to 128
 * entries of a non-empty list stay unpacked, where operator[] reads them.
 */
#include "folder/offset_list.h"

#include <algorithm>

namespace tabrix {

void MessageOffsetList::Append(std::uint64_t offset) {
  if (!open_) open_.reset(new std::uint64_t[kGroup]);
  if (open_count_ == kGroup) Seal();
  open_[open_count_++] = offset;
  ++size_;
}

void MessageOffsetList::Seal() {
  const std::uint64_t base = *std::min_element(open_.get(), open_.get() + kGroup);
  std::uint64_t widest = 0;
  for (std::size_t k = 0; k < kGroup; ++k) widest = std::max(widest, open_[k] - base);
  // A widest distance of 300 takes 2 bytes, so the group needs 256; equal offsets take none.
  unsigned width = 0;
  while (width < 8 && (widest >> (8 * width)) != 0) ++width;
  const std::size_t need = kGroup * width;
  // Everything that can fail first, so that a failure changes nothing.
  std::unique_ptr<unsigned char[]> fresh;
  // The empty test matters for a group of width 0, which needs no bytes but still uses
  // chunks_.back() below.
  if (chunks_.empty() || chunk_used_ + need > kChunk) {
    fresh.reset(new unsigned char[kChunk]);
    chunks_.reserve(chunks_.size() + 1);
  }
  // Reserved ahead so that the push_back calls below cannot throw.
  if (groups_.size() == groups_.capacity()) groups_.reserve(groups_.size() * 2 + 16);
  if (fresh) {
    chunks_.push_back(std::move(fresh));
    chunk_used_ = 0;
  }
  unsigned char* p = chunks_.back().get() + chunk_used_;
  for (std::size_t k = 0; k < kGroup; ++k) {
    const std::uint64_t distance = open_[k] - base;
    for (unsigned b = 0; b < width; ++b) *p++ = static_cast<unsigned char>(distance >> (8 * b));
  }
  groups_.push_back({base, static_cast<std::uint32_t>(chunks_.size() - 1),
                     static_cast<std::uint16_t>(chunk_used_), static_cast<std::uint8_t>(width)});
  chunk_used_ += need;
  open_count_ = 0;
}

std::size_t MessageOffsetList::LowerBound(std::uint64_t offset) const {
  std::size_t lo = 0, hi = size_;
  // Entries before lo are below offset, those from hi on are not; 20 in 10, 20, 30 gives 1.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if ((*this)[mid] < offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::size_t MessageOffsetList::HeldBytes() const {
  return chunks_.size() * kChunk + groups_.capacity() * sizeof(Group) +
         chunks_.capacity() * sizeof(chunks_[0]) + (open_ ? kGroup * sizeof(std::uint64_t) : 0);
}

}  // namespace tabrix
