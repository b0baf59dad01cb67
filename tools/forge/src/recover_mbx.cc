// What the marker rule finds in an .mbx image: a message behind every
// occurrence of 00 7F 00 7F, running to the next one or to the end.
#include <algorithm>
#include <cstring>

#include "layout/mbx_layout.h"
#include "recover.h"

namespace forge {
namespace {

const char* const kMarker = reinterpret_cast<const char*>(mbx_layout::kMarker);
constexpr std::uint32_t kRecordHead = sizeof(mbx_layout::RecordHeader);

std::vector<std::uint32_t> Markers(const std::vector<std::uint32_t>& raw, const Image& image) {
  if (image.unreadable().empty()) return raw;
  const std::string_view d = image.bytes();
  std::vector<std::uint32_t> found;
  // A marker touching an unreadable range is dropped here and looked for again below, as its bytes
  // may now read as zeros.
  for (std::uint32_t at : raw)
    if (!image.Touches(at, 4)) found.push_back(at);
  // Where bytes read as zeros, a marker can appear whose first byte was not 0.
  for (const Segment& z : image.unreadable()) {
    // A four-byte marker can start up to 3 bytes before the range and still reach into it: for a
    // range at 512 the search begins at 509.
    const std::uint64_t from = z.offset >= 3 ? z.offset - 3 : 0;
    for (std::uint64_t p = from; p < std::uint64_t{z.offset} + z.length && p + 4 <= d.size(); ++p) {
      char w[4];
      image.Read(p, 4, w);
      if (std::memcmp(w, kMarker, 4) == 0) found.push_back(static_cast<std::uint32_t>(p));
    }
  }
  std::sort(found.begin(), found.end());
  // Ranges close together can report the same marker twice, and a duplicate would become an extra,
  // empty message.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Searches by the marker's position, not by m.offset, which lies a record head further on. The
// layout's markers must be sorted by position. Part 0 is a record's own marker and gets no note.
void Attribute(Recovered& m, std::uint32_t marker, const Layout& layout) {
  const std::int64_t orig = std::int64_t{marker} - layout.shift;
  const auto it =
      std::lower_bound(layout.markers.begin(), layout.markers.end(), orig,
                       [](const Layout::Marker& k, std::int64_t v) { return k.position < v; });
  if (it == layout.markers.end() || it->position != orig) {
    m.note = "marker bytes that no record wrote";
    return;
  }
  m.origin_message = it->owner;
  m.origin_part = it->part;
  if (it->part)
    m.note = "starts behind marker bytes inside the text of message " + std::to_string(it->owner);
}

}  // namespace

std::vector<std::uint32_t> ScanMarkers(std::string_view d) {
  std::vector<std::uint32_t> found;
  // The search goes on one byte later, not four, because the marker can overlap itself: 00 7F 00
  // 7F 00 7F holds it at 0 and at 2.
  for (std::size_t at = d.find(std::string_view(kMarker, 4)); at != std::string_view::npos;
       at = d.find(std::string_view(kMarker, 4), at + 1))
    found.push_back(static_cast<std::uint32_t>(at));
  return found;
}

std::vector<Recovered> RecoverMbx(const Layout& layout, const Image& image,
                                  const std::vector<std::uint32_t>& raw,
                                  const std::vector<Recovered>* earlier) {
  const std::vector<std::uint32_t> markers = Markers(raw, image);
  std::vector<Recovered> out;
  std::vector<bool> done;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    Recovered m;
    m.index = static_cast<std::uint32_t>(i);
    m.offset = markers[i] + kRecordHead;
    // With markers at 100 and 500 and a 16-byte record head, the message starts at 116 and is 384
    // bytes long. Padding before the next marker counts as part of it. The sum is kept in 64 bits
    // for the comparison below.
    const std::uint64_t end = i + 1 < markers.size() ? markers[i + 1] : image.size();
    // Starts closer than 16 bytes, or past the end, give an empty message.
    if (end > m.offset)
      m.segments.push_back({m.offset, static_cast<std::uint32_t>(end - m.offset)});
    Attribute(m, markers[i], layout);
    const Recovered* same = nullptr;
    // Compares with the earlier message of the same index. If a marker before this one has come or
    // gone, the offsets differ and the message is simply hashed again. A message here has at most
    // one segment, and it starts at m.offset, so comparing its length is enough.
    if (earlier && i < earlier->size()) {
      const Recovered& e = (*earlier)[i];
      if (e.offset == m.offset && e.segments.size() == m.segments.size() &&
          (m.segments.empty() || (e.segments[0].length == m.segments[0].length &&
                                  !image.Touches(m.segments[0].offset, m.segments[0].length))))
        same = &e;
    }
    if (same) {
      m.length = same->length;
      m.sha256 = same->sha256;
      m.zeros = same->zeros;
    }
    done.push_back(same != nullptr);
    out.push_back(std::move(m));
  }
  // Runs after the loop because it needs the finished list; messages with copied results are
  // skipped through done.
  MeasureAll(out, done, layout, image);
  return out;
}

}  // namespace forge
