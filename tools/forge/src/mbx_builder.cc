// Writes an .mbx folder: the JMF6 header and one record per message, back to
// back, each padded to a multiple of 4 bytes.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "build.h"
#include "dbx_format.h"
#include "layout/mbx_layout.h"
#include "sha256.h"

namespace forge {
namespace {

using mbx_layout::FileHeader;
using mbx_layout::RecordHeader;

constexpr std::uint32_t kHeaderSize = sizeof(FileHeader);
// 2^31 - 1. Positions and sizes up to this limit fit the 32-bit header fields, so the narrowing
// casts below lose nothing.
constexpr std::uint64_t kLimit = 0x7FFFFFFF;
constexpr std::uint64_t kRecordHead = sizeof(RecordHeader);
constexpr std::uint64_t kAlign = mbx_layout::kRecordAlign;

}  // namespace

// Lays records down from the end of the file header upwards and writes that header last, because
// its count and file size are known only then. The rng here serves only the choice of deleted
// messages.
Built BuildMbx(const Options& o, MessageSupply& supply, ShiftedSink& out) {
  using dbx::Put32;
  Built built;
  Rng rng(o.seed, Stream::layout);
  std::uint64_t end = kHeaderSize;
  const std::uint64_t limit =
      o.target_size ? std::min<std::uint64_t>(o.target_size, kLimit) : kLimit;
  // A target size overrides both counts: the loop then has no practical count limit and ends at
  // the first record that does not fit. Otherwise given messages take precedence over o.messages.
  const std::uint64_t count = o.target_size    ? ~std::uint64_t{0}
                              : supply.given() ? supply.given_count()
                                               : o.messages;
  std::string record;
  std::vector<std::size_t> copies;  // index of each second copy
  Mail copy;
  bool copy_next = false;
  // i numbers records, copies included, while made counts originals only. With 2 messages and 1
  // copy the records are: original 1, its copy 2, original 3. Testing copy_next as well lets the
  // copy of the last original still be written.
  for (std::uint64_t i = 0, made = 0; made < count || copy_next; ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    const bool is_copy = copy_next;
    Mail m = is_copy ? copy : supply.Make(id, CarriesMarker(o, made));
    copy_next = !is_copy && made < o.copies;
    if (copy_next) copy = m;
    if (!is_copy) ++made;
    // Rounds up to a multiple of kAlign, which must be a power of two for the mask to work. With
    // kAlign 4, a head and text of 21 bytes together become 24.
    const std::uint64_t size = (kRecordHead + m.text.size() + kAlign - 1) & ~(kAlign - 1);
    if (end + size > limit) {
      if (o.target_size) break;
      throw std::invalid_argument("folder would pass 2 GiB");
    }
    // The string is reused between records, so it is refilled with zeros; this also supplies the
    // padding behind the text and any header field not set below.
    record.assign(size, '\0');
    std::memcpy(&record[offsetof(RecordHeader, marker)], mbx_layout::kMarker, 4);
    Put32(record, offsetof(RecordHeader, number), id);
    Put32(record, offsetof(RecordHeader, record_size), static_cast<std::uint32_t>(size));
    Put32(record, offsetof(RecordHeader, text_size), static_cast<std::uint32_t>(m.text.size()));
    std::memcpy(&record[kRecordHead], m.text.data(), m.text.size());
    out.Write(end, record);

    Source s;
    s.id = id;
    s.subject = m.subject;
    s.from_name = m.from_name;
    s.from_address = m.from_address;
    s.date = m.date;
    s.length = m.text.size();
    s.sha256 = Sha256Hex(m.text);
    s.offset = static_cast<std::int64_t>(end);
    s.text_markers = m.markers;
    if (is_copy) {
      s.copy_of = id - 1;
      copies.push_back(built.sources.size());
    }
    // The last value is 0 for the record's own marker and k + 1 for marker bytes at m.markers[k]
    // inside its text, counted from the text's start.
    built.markers.push_back({static_cast<std::uint32_t>(end), id, 0});
    for (std::size_t k = 0; k < m.markers.size(); ++k)
      built.markers.push_back({static_cast<std::uint32_t>(end + kRecordHead + m.markers[k]), id,
                               static_cast<std::uint32_t>(k + 1)});
    built.sources.push_back(std::move(s));
    end += size;
  }

  // Deleted messages stay in the file until it is compacted; only the
  // folder's index would mark them.
  std::vector<std::size_t> order(built.sources.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  rng.Shuffle(order);
  for (std::size_t i = 0; i < order.size() && i < o.deleted; ++i)
    built.sources[order[i]].state = State::deleted;
  // In each pair one of the two, chosen evenly, is marked deleted. A copy sits right behind its
  // original, so second - 1 is the original. This comes on top of the shuffled choice above.
  for (std::size_t second : copies)
    built.sources[rng.Chance(1, 2) ? second - 1 : second].state = State::deleted;

  std::string h(kHeaderSize, '\0');
  std::memcpy(&h[offsetof(FileHeader, signature)], mbx_layout::kSignature, 4);
  std::memcpy(&h[offsetof(FileHeader, version)], mbx_layout::kVersion, 4);
  Put32(h, offsetof(FileHeader, message_count), static_cast<std::uint32_t>(built.sources.size()));
  // Ids run from 1 without gaps, so the highest number equals the count.
  Put32(h, offsetof(FileHeader, highest_number), static_cast<std::uint32_t>(built.sources.size()));
  Put32(h, offsetof(FileHeader, file_size), static_cast<std::uint32_t>(end));
  h[offsetof(FileHeader, one)] = 1;
  out.Write(0, h);
  built.used_size = end;
  built.size = end;
  return built;
}

}  // namespace forge
