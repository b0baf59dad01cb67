/*
 * Presents file bytes with some sectors blanked, as a reader that replaces unreadable sectors by
 * zeros would see them. The constructor reduces the sector list to sorted, separate byte ranges,
 * and the lookups binary-search these. The view's bytes are not copied, so they must outlive the
 * Image.
 */
#include "image.h"

#include <algorithm>
#include <cstring>

namespace forge {

Image::Image(std::string_view bytes, const std::vector<std::uint32_t>& unreadable) : bytes_(bytes) {
  std::vector<std::uint32_t> sectors(unreadable);
  std::sort(sectors.begin(), sectors.end());
  // A repeated sector would otherwise start a second, overlapping range.
  sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
  for (std::uint32_t s : sectors) {
    const std::uint64_t a = std::uint64_t{s} * 512;
    if (a >= bytes_.size()) break;
    const std::uint64_t b = std::min<std::uint64_t>(a + 512, bytes_.size());
    if (!unreadable_.empty() && unreadable_.back().offset + unreadable_.back().length == a)
      unreadable_.back().length += static_cast<std::uint32_t>(b - a);
    else
      unreadable_.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)});
  }
}

std::vector<Segment> Overlaps(const std::vector<Segment>& ranges, std::uint64_t at,
                              std::uint64_t n) {
  std::vector<Segment> out;
  const std::uint64_t end = at + n;
  // Finds the first range that ends after `at`. The search needs the range ends to ascend as well,
  // so the ranges must not overlap.
  auto it = std::upper_bound(
      ranges.begin(), ranges.end(), at,
      [](std::uint64_t v, const Segment& r) { return v < std::uint64_t{r.offset} + r.length; });
  for (; it != ranges.end() && it->offset < end; ++it) {
    const std::uint64_t a = std::max<std::uint64_t>(at, it->offset);
    const std::uint64_t b = std::min<std::uint64_t>(end, std::uint64_t{it->offset} + it->length);
    if (a < b) out.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)});
  }
  return out;
}

// A range that merely adjoins does not count: with one at 1024, (1000, 24) gives false and (1000,
// 25) true.
bool Image::Touches(std::uint64_t at, std::uint64_t n) const {
  if (unreadable_.empty() || n == 0) return false;
  auto it = std::upper_bound(
      unreadable_.begin(), unreadable_.end(), at,
      [](std::uint64_t v, const Segment& r) { return v < std::uint64_t{r.offset} + r.length; });
  return it != unreadable_.end() && it->offset < at + n;
}

void Image::Read(std::uint64_t at, std::size_t n, char* out) const {
  // Clearing first covers whatever lies behind the end of the file; the unreadable ranges are
  // blanked after the copy, which would otherwise bring their bytes back.
  std::memset(out, 0, n);
  if (at < bytes_.size())
    std::memcpy(out, bytes_.data() + at, std::min<std::uint64_t>(n, bytes_.size() - at));
  for (const Segment& z : Overlaps(unreadable_, at, n))
    std::memset(out + (z.offset - at), 0, z.length);
}

}  // namespace forge
