/*
 * Rebuilds the list of messages from the bytes of a folder image alone. For .dbx it first indexes
 * whatever looks like a block header, then marks the blocks that others point to, and last walks a
 * chain from each block that nothing points to. Stored positions are corrected by the distance
 * between where a block says it lies and where it was found, so carved images work too. For .mbx
 * it cuts the image at the markers. In both, messages come out by rising offset.
 */
#include "reference_recovery.h"

#include <strings.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <set>

#include "dbx_reader.h"
#include "layout/dbx_layout.h"
#include "layout/mbx_layout.h"

namespace forge_test {
namespace {

using dbx_layout::DataBlockHeader;

// Fields are read by offset and not through a struct pointer, because a header may start at any
// byte of the image.
constexpr std::uint32_t kHead = sizeof(DataBlockHeader);
constexpr std::uint32_t kSizeAt = offsetof(DataBlockHeader, area_size);
constexpr std::uint32_t kUsedAt = offsetof(DataBlockHeader, used);
constexpr std::uint32_t kNextAt = offsetof(DataBlockHeader, next);
constexpr std::uint32_t kArea = dbx_layout::kDataAreaSize;
constexpr std::uint32_t kFreedFree = dbx_layout::kFreedBlockFree;
constexpr std::uint32_t kFreedTotal = dbx_layout::kFreedBlockTotal;

bool Accepted(std::uint32_t bs, std::uint32_t dl) {
  return (bs == kArea && dl >= 1 && dl <= kArea) || (bs == kFreedFree && dl == kFreedTotal);
}

// Bytes at [at, at + n), zeros past the end.
std::string ReadZeroFilled(const std::string& image, std::uint64_t at, std::size_t n) {
  // Reading 24 bytes at 90 of a 100-byte image gives 10 real bytes and 14 zeros. The check on at
  // is needed since replace throws for a start past the end.
  std::string out(n, '\0');
  if (at < image.size())
    out.replace(0, std::min<std::uint64_t>(n, image.size() - at), image, at, n);
  return out.substr(0, n);
}

// Looks at text bytes 4 to 7, behind the 16-byte header, because a freed block's first four are
// overwritten. "Received" matches by "ived", and "From: " by the colon and space. h must hold 24
// bytes.
bool Probe(const std::string& h) {
  for (const char* p :
       {"ived", "rn-P", "-Fro", "rs-T", "ent-", "om_:", "lope", "age-", "ect:", "-Ver", "eOle"})
    if (strncasecmp(h.data() + 20, p, 4) == 0) return true;
  return h[20] == ':' && h[21] == ' ';
}

}  // namespace

std::vector<RefMessage> ReferenceDbx(const std::string& image) {
  struct Rec {
    std::uint32_t next = 0;
    bool has_predecessor = false;
    bool found = false;
  };
  std::map<std::uint32_t, Rec> index;
  for (std::uint64_t p = 0; p + kHead < image.size(); ++p) {
    const std::uint32_t own = Le32(image, p), bs = Le32(image, p + kSizeAt),
                        dl = Le32(image, p + kUsedAt), next = Le32(image, p + kNextAt);
    if (!Accepted(bs, dl)) continue;
    Rec& r = index[static_cast<std::uint32_t>(p)];
    r.found = true;
    // A block that says 0x20000 but lies at 0x10000 turns next 0x20210 into 0x10210. Unsigned
    // wrap-around makes this work for shifts either way.
    r.next =
        next == 0 ? 0 : static_cast<std::uint32_t>(next + (static_cast<std::uint32_t>(p) - own));
  }
  // Marking below can add entries to the map for targets that are no blocks, so the positions are
  // copied first. Those entries keep found false and start no message.
  std::vector<std::uint32_t> positions;
  for (const auto& [pos, r] : index) positions.push_back(pos);
  for (std::uint32_t pos : positions) {
    const std::uint32_t next = index[pos].next;
    if (next) index[next].has_predecessor = true;
  }
  std::vector<RefMessage> out;
  for (const auto& [pos, r] : index) {
    if (!r.found || r.has_predecessor) continue;
    RefMessage m;
    m.offset = pos;
    std::uint32_t at = pos, delta = 0;
    int kind = 0;  // 1 counted, 2 fixed
    std::set<std::uint32_t> seen;
    for (;;) {
      const std::string h = ReadZeroFilled(image, at, 24);
      const std::uint32_t bs = Le32(h, kSizeAt), dl = Le32(h, kUsedAt);
      std::uint32_t len;
      // A length of 0 is allowed here, though not in the scan: such a block adds no segment but
      // its next pointer is still followed.
      if (bs == kArea && dl <= kArea) {
        if (kind == 2) break;
        kind = 1;
        len = dl;
      } else if (kind == 1) {
        break;
      } else if (bs == kFreedFree && dl == kFreedTotal) {
        kind = 2;
        len = kArea;  // the data area ends at the block's end
      } else {
        if (seen.empty()) m.openable = false;
        break;
      }
      if (seen.empty()) {
        if (!Probe(h)) {
          m.openable = false;
          break;
        }
        delta = at - Le32(h, 0);
      }
      // A block met twice means the chain loops; stopping before the segment is added keeps it
      // from being listed again.
      if (!seen.insert(at + kHead).second) break;
      if (len) m.segments.emplace_back(at + kHead, len);
      if (Le32(h, kNextAt) == 0) break;
      at = Le32(h, kNextAt) + delta;
      if (at == 0) break;
    }
    if (!m.openable) m.segments.clear();
    m.fixed = Le32(ReadZeroFilled(image, pos, kHead), kSizeAt) != kArea;
    out.push_back(m);
  }
  return out;
}

std::vector<RefMessage> ReferenceMbx(const std::string& image) {
  const auto& marker = mbx_layout::kMarker;
  constexpr std::int64_t kRecordHead = sizeof(mbx_layout::RecordHeader);
  std::vector<std::uint32_t> starts;
  for (std::size_t p = 0; p + sizeof marker <= image.size(); ++p)
    if (std::memcmp(image.data() + p, marker, sizeof marker) == 0)
      starts.push_back(static_cast<std::uint32_t>(p + kRecordHead));
  std::vector<RefMessage> out;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    RefMessage m;
    m.offset = starts[i];
    // Signed 64-bit, because markers closer together than a record head put the end before the
    // start; such a message, or one whose head ends the file, gets no segment.
    const std::int64_t end = i + 1 < starts.size() ? std::int64_t{starts[i + 1]} - kRecordHead
                                                   : std::int64_t(image.size());
    if (end > starts[i])
      m.segments.emplace_back(starts[i], static_cast<std::uint32_t>(end - starts[i]));
    out.push_back(m);
  }
  return out;
}

}  // namespace forge_test
