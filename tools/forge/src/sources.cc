// Ties what was written to what a recovery finds: for every stored message,
// the recovered message that starts at its own head, or why there is none.
#include <algorithm>
#include <cstddef>
#include <map>

#include "dbx_format.h"
#include "layout/mbx_layout.h"
#include "recover.h"
#include "sha256.h"

namespace forge {
namespace {

// Hashes in place when Direct gives a pointer; otherwise the range is first copied into a buffer
// of n bytes.
std::string Hash(const Image& image, std::uint64_t at, std::uint64_t n) {
  if (const char* p = image.Direct(at, n)) return Sha256Hex(std::string_view(p, n));
  std::string buf(n, '\0');
  if (n) image.Read(at, n, &buf[0]);
  return Sha256Hex(buf);
}

// An empty range counts as zeros, so a message without padding passes.
bool ZerosAt(const Image& image, std::uint64_t at, std::uint64_t n) {
  std::string buf(n, '\0');
  if (n) image.Read(at, n, &buf[0]);
  return std::all_of(buf.begin(), buf.end(), [](char c) { return c == 0; });
}

// Why the head of a .dbx message at final offset f was not found.
std::string DbxReason(std::int64_t f, const Image& image) {
  // The checks go from the block's position to its header. When both hold, what is left as the
  // reason is a claim by another block.
  if (f < 0) return "its first block was carved away";
  using dbx_layout::DataBlockHeader;
  constexpr std::uint32_t kArea = dbx_layout::kDataAreaSize;
  if (f + sizeof(DataBlockHeader) >= image.size())
    return "its first block lies in the file's last 16 bytes or behind its end";
  char h[sizeof(DataBlockHeader)];
  image.Read(static_cast<std::uint64_t>(f), sizeof h, h);
  const std::uint32_t bs = dbx::Get32(h + offsetof(DataBlockHeader, area_size)),
                      dl = dbx::Get32(h + offsetof(DataBlockHeader, used));
  // Two header forms pass: a full-size area with 1 to kArea bytes used, or the pair of values of a
  // freed block.
  if (!((bs == kArea && dl >= 1 && dl <= kArea) ||
        (bs == dbx_layout::kFreedBlockFree && dl == dbx_layout::kFreedBlockTotal)))
    return "its first block's header is damaged";
  return "its first block is named as the next block by another block";
}

}  // namespace

// Sets found, reason, intact and orphans of each source. by_offset holds message indexes that are
// later used as positions in messages, so each index must equal its position.
void MatchSources(Kind kind, std::vector<Source>& sources, const std::vector<Recovered>& messages,
                  const Image& image) {
  std::map<std::uint32_t, std::uint32_t> by_offset;
  for (const auto& m : messages) by_offset.emplace(m.offset, m.index);
  std::map<std::uint32_t, std::uint32_t> by_id;
  for (std::uint32_t i = 0; i < sources.size(); ++i) by_id.emplace(sources[i].id, i);
  for (auto& s : sources) {
    s.found = -1;
    s.reason.clear();
    s.intact = false;
    s.orphans.clear();
  }
  // Later parts of a message are noted as orphans of their source; part 0 is the head and is
  // matched by its offset below.
  for (const auto& m : messages)
    if (m.origin_message && m.origin_part && by_id.count(m.origin_message))
      sources[by_id[m.origin_message]].orphans.push_back(m.index);

  for (auto& s : sources) {
    if (s.state == State::overwritten) {
      s.reason = "deleted, and its first block was reused by a later message";
      continue;
    }
    constexpr std::int64_t kRecordHead = sizeof(mbx_layout::RecordHeader);
    // A record's text starts behind its RecordHeader, a .dbx message at its first block. A head
    // below 0 is not looked up, as the cast to 32 bits would wrap it to a large offset.
    const std::int64_t head = kind == Kind::dbx ? s.offset : s.offset + kRecordHead;
    const auto it = head >= 0 ? by_offset.find(static_cast<std::uint32_t>(head)) : by_offset.end();
    // The right offset is not enough: the message there must be part 0 of this very source.
    if (it == by_offset.end() ||
        !(messages[it->second].origin_message == s.id && messages[it->second].origin_part == 0)) {
      if (kind == Kind::dbx) {
        s.reason = DbxReason(s.offset, image);
      } else {
        s.reason = s.offset < 0                  ? "its record's marker was carved away"
                   : s.offset + 4 > image.size() ? "its record's marker lies behind the file's end"
                                                 : "its record's marker is damaged";
      }
      continue;
    }
    const Recovered& m = messages[it->second];
    s.found = m.index;
    if (!m.openable) {
      s.reason = "found, but it cannot be opened: " + m.why_not;
      continue;
    }
    if (kind == Kind::dbx) {
      // For .dbx the whole message must match in length and hash, with nothing fixed.
      s.intact = !m.fixed && m.length == s.length && m.sha256 == s.sha256;
    } else {
      // The record's text, then only its zero padding (or a reserve).
      s.intact = m.length >= s.length && Hash(image, m.offset, s.length) == s.sha256 &&
                 ZerosAt(image, m.offset + s.length, m.length - s.length);
    }
  }
}

}  // namespace forge
