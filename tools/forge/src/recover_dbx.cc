// What the block-header rules find in a .dbx image: every byte position
// whose 16 bytes pass as a data-block header, the chain heads among them,
// and each head's chain as a reader walks it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "dbx_format.h"
#include "recover.h"

namespace forge {
namespace {

using dbx::Get32;
using dbx_layout::DataBlockHeader;

constexpr std::uint32_t kCounted = dbx_layout::kDataAreaSize, kFixed = dbx_layout::kFreedBlockFree,
                        kFixedLength = dbx_layout::kFreedBlockTotal;
constexpr std::uint32_t kHead = sizeof(DataBlockHeader);
constexpr std::uint32_t kSizeAt = offsetof(DataBlockHeader, area_size);
constexpr std::uint32_t kUsedAt = offsetof(DataBlockHeader, used);
constexpr std::uint32_t kNextAt = offsetof(DataBlockHeader, next);

// A counted block must hold at least one byte to be accepted here. Walk is looser and follows a
// counted block of length 0.
bool Accepted(std::uint32_t block_size, std::uint32_t data_length) {
  return (block_size == kCounted && data_length >= 1 && data_length <= kCounted) ||
         (block_size == kFixed && data_length == kFixedLength);
}

void Consider(const char* h, std::uint32_t p, std::vector<BlockHeader>& out) {
  if (!Accepted(Get32(h + kSizeAt), Get32(h + kUsedAt))) return;
  const std::uint32_t own = Get32(h), next = Get32(h + kNextAt);
  // A block stores its own position, so the difference from where it was found also shifts its
  // next pointer. Found at 1512 with own 1000 and next 2000, it leads to 2512. Unsigned wraparound
  // makes this work for a shift downwards too. A next of 0 ends the chain and must stay 0.
  out.push_back({p, next == 0 || own == p ? next : next + (p - own)});
}

// Both kinds have 01 or 02 at byte 5 and zeros at bytes 6 and 7.
inline void Try(const char* d, std::uint32_t p, std::vector<BlockHeader>& out) {
  const char c = d[p + 5];
  if ((c == 1 || c == 2) && d[p + 6] == 0 && d[p + 7] == 0) Consider(d + p, p, out);
}

// The found list with what lies in the unreadable ranges read as zeros.
std::vector<BlockHeader> WithUnreadable(const std::vector<BlockHeader>& raw, const Image& image) {
  if (image.unreadable().empty()) return raw;
  std::vector<BlockHeader> found;
  // Headers that touch an unreadable range were scanned from bytes that no longer count. They are
  // dropped here and judged again below from what the image reads.
  for (const BlockHeader& b : raw)
    if (!image.Touches(b.position, kHead)) found.push_back(b);
  const std::uint32_t size = image.size();
  for (const Segment& z : image.unreadable()) {
    // A 16-byte header starting up to 15 bytes earlier still reaches into the range: for a range
    // at 512 the first candidate is 497, whose last byte is at 512.
    const std::uint32_t from = z.offset >= 15 ? z.offset - 15 : 0;
    for (std::uint64_t p = from; p < std::uint64_t{z.offset} + z.length && p + kHead < size; ++p) {
      char h[kHead];
      image.Read(p, kHead, h);
      Consider(h, static_cast<std::uint32_t>(p), found);
    }
  }
  // The new finds are appended range by range, so the position order has to be restored;
  // RecoverDbx passes it on to its result, which is later searched by offset.
  std::sort(found.begin(), found.end(),
            [](const BlockHeader& a, const BlockHeader& b) { return a.position < b.position; });
  // Two ranges that adjoin or lie less than 15 bytes apart can both find the same header.
  found.erase(std::unique(found.begin(), found.end(),
                          [](const BlockHeader& a, const BlockHeader& b) {
                            return a.position == b.position;
                          }),
              found.end());
  return found;
}

// Tests bytes 4 to 7 of the text against pieces of mail header names, ignoring ASCII case:
// "Received" has "ived" there and "Subject:" has "ect:". The last test takes four-letter names
// such as "From: ".
bool MatchesProbe(const char* data) {
  static const char* const kProbes[] = {
      "ived", "rn-P", "-Fro", "rs-T", "ent-", "om_:", "lope", "age-", "ect:", "-Ver", "eOle"};
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const char* probe : kProbes) {
    bool same = true;
    for (int i = 0; i < 4 && same; ++i) same = lower(data[4 + i]) == lower(probe[i]);
    if (same) return true;
  }
  return data[4] == ':' && data[5] == ' ';
}

// The chain from head as a reader walks it.
void Walk(Recovered& m, const Image& image) {
  enum class Kind { none, counted, fixed } kind = Kind::none;
  std::set<std::uint32_t> visited;
  std::uint32_t pos = m.offset, delta = 0;
  {
    char h[kHead];
    image.Read(m.offset, sizeof h, h);
    m.fixed = Get32(h + kSizeAt) != kCounted;
  }
  for (;;) {
    // 24 bytes are the 16 of the header plus the 8 of text that MatchesProbe looks at.
    char h[24];
    image.Read(pos, sizeof h, h);
    const std::uint32_t bs = Get32(h + kSizeAt), dl = Get32(h + kUsedAt);
    Segment seg{pos + kHead, 0};
    if (bs == kCounted && dl <= kCounted) {
      // A chain stays with the kind of its first block, so a change from one kind to the other
      // ends it.
      if (kind == Kind::fixed) break;
      kind = Kind::counted;
      seg.length = dl;
    } else if (kind == Kind::counted) {
      break;
    } else if (bs == kFixed && dl == kFixedLength) {
      kind = Kind::fixed;
      seg.length = dbx_layout::kDataAreaSize;  // the data area ends at the block's end
    } else if (visited.empty()) {
      m.openable = false;
      m.why_not = "the first block is of neither kind";
      return;
    } else {
      break;
    }
    if (visited.empty()) {
      if (!MatchesProbe(h + kHead)) {
        m.openable = false;
        m.why_not = "the first block's text matches no header probe";
        return;
      }
      // The shift is taken once, from the head, and applied to the rest of the chain, whereas
      // Consider rebases each header by its own stored position.
      delta = pos - Get32(h);
    }
    // A data area seen before means the chain has looped; without this the walk would never end.
    // An empty block is remembered too, though it adds no segment.
    if (!visited.insert(seg.offset).second) break;
    if (seg.length) m.segments.push_back(seg);
    const std::uint32_t next = Get32(h + kNextAt);
    if (next == 0) break;
    pos = next + delta;
    if (pos == 0) break;
  }
  // Pieces of the fixed kind are each kCounted long, so piece i starts at kCounted * i in the
  // message. The first four bytes of each are listed as overwritten.
  if (m.fixed)
    for (std::size_t i = 0; i < m.segments.size(); ++i) m.overwritten.push_back({kCounted * i, 4});
}

// Takes the shift off to get back to the layout's positions, then binary searches the blocks,
// which must be sorted by position. The arithmetic is signed because the result can fall below 0.
// An owner with index 0 is a proper start and gets no note.
void Attribute(Recovered& m, const Layout& layout) {
  const std::int64_t orig = std::int64_t{m.offset} - layout.shift;
  const auto it =
      std::lower_bound(layout.blocks.begin(), layout.blocks.end(), orig,
                       [](const Layout::Block& b, std::int64_t v) { return b.position < v; });
  if (it == layout.blocks.end() || it->position != orig) {
    m.note = "bytes that happen to pass for a block header";
    return;
  }
  m.origin_message = it->owner;
  m.origin_part = it->index;
  if (it->index)
    m.note = "orphan: block " + std::to_string(it->index) + " of message " +
             std::to_string(it->owner) + ", whose chain lost what led here";
}

}  // namespace

std::vector<BlockHeader> ScanBlockHeaders(std::string_view bytes) {
  std::vector<BlockHeader> found;
  // Also keeps size - 17 below from wrapping around.
  if (bytes.size() <= 16) return found;
  const char* d = bytes.data();
  const auto last = static_cast<std::uint32_t>(bytes.size() - 17);  // p + 16 < size
  // Eight bytes at a time: a header needs zeros at p + 6 and p + 7, and most
  // of a folder is text without a zero byte.
  std::uint32_t p = 0;
  // Equals p + 8 <= last, so the eight loaded bytes and the headers tried at p to p + 7 stay
  // inside the file. The remaining positions are left to the loop at the end.
  for (; p + 6 + 8 <= last + 6; p += 8) {
    std::uint64_t v;
    std::memcpy(&v, d + p + 6, 8);
    // The expression is zero exactly when none of the eight bytes is zero. Then none of the
    // positions p to p + 7 can have its zero at byte 6, and all eight are skipped.
    if (((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0) continue;
    if (v == 0) {
      // All zeros: only the position whose byte 5 lies in front can pass.
      Try(d, p, found);
      continue;
    }
    for (std::uint32_t k = 0; k < 8; ++k) Try(d, p + k, found);
  }
  for (; p <= last; ++p) Try(d, p, found);
  return found;
}

std::vector<Recovered> RecoverDbx(const Layout& layout, const Image& image,
                                  const std::vector<BlockHeader>& raw,
                                  const std::vector<Recovered>* earlier) {
  const std::vector<BlockHeader> found = WithUnreadable(raw, image);
  std::vector<std::uint32_t> named;
  // A head is a found header that no found header names as its next block. A chain closed into a
  // ring therefore has no head and yields no message.
  for (const BlockHeader& b : found)
    if (b.next) named.push_back(b.next);
  std::sort(named.begin(), named.end());

  std::vector<Recovered> out;
  std::vector<bool> done;
  for (const BlockHeader& b : found) {
    if (std::binary_search(named.begin(), named.end(), b.position)) continue;
    Recovered m;
    m.index = static_cast<std::uint32_t>(out.size());
    m.offset = b.position;
    Walk(m, image);
    Attribute(m, layout);
    const Recovered* same = nullptr;
    if (earlier) {
      // Looked up by offset and not by index, because unreadable ranges can add or remove heads
      // and so move the indexes. Earlier results must be in offset order, as this function returns
      // them.
      auto it = std::lower_bound(earlier->begin(), earlier->end(), m.offset,
                                 [](const Recovered& r, std::uint32_t v) { return r.offset < v; });
      if (it != earlier->end() && it->offset == m.offset && it->openable == m.openable &&
          it->segments.size() == m.segments.size() &&
          std::equal(m.segments.begin(), m.segments.end(), it->segments.begin(),
                     [](const Segment& x, const Segment& y) {
                       return x.offset == y.offset && x.length == y.length;
                     }) &&
          std::none_of(m.segments.begin(), m.segments.end(),
                       [&](const Segment& s) { return image.Touches(s.offset, s.length); }))
        same = &*it;
    }
    if (same) {
      m.length = same->length;
      m.sha256 = same->sha256;
      m.zeros = same->zeros;
    }
    // Must grow in step with out, since MeasureAll reads both by the same index.
    done.push_back(same != nullptr);
    out.push_back(std::move(m));
  }
  MeasureAll(out, done, layout, image);
  return out;
}

}  // namespace forge
