// A folder file as a recovery reads it: bytes behind the end read as zeros,
// and so do the ranges a tolerant reader could not read.
#ifndef TABRIX_TOOLS_FORGE_IMAGE_H_
#define TABRIX_TOOLS_FORGE_IMAGE_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "forge/forge.h"

namespace forge {

class Image {
 public:
  // unreadable: 512-byte sector numbers.
  Image(std::string_view bytes, const std::vector<std::uint32_t>& unreadable);

  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
  std::string_view bytes() const { return bytes_; }
  // Ranges read as zeros (from the unreadable sectors, inside the file), sorted.
  const std::vector<Segment>& unreadable() const { return unreadable_; }
  bool Touches(std::uint64_t at, std::uint64_t n) const;

  void Read(std::uint64_t at, std::size_t n, char* out) const;
  // The n bytes at `at` without a copy when nothing in them reads as zeros
  // that the file holds otherwise; else nullptr.
  const char* Direct(std::uint64_t at, std::size_t n) const {
    return at + n <= bytes_.size() && !Touches(at, n) ? bytes_.data() + at : nullptr;
  }

 private:
  std::string_view bytes_;
  std::vector<Segment> unreadable_;
};

// Pieces of [at, at + n) that overlap the ranges, clipped (ranges sorted).
std::vector<Segment> Overlaps(const std::vector<Segment>& ranges, std::uint64_t at,
                              std::uint64_t n);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_IMAGE_H_
