// Writes an .mbx folder: the JMF6 header and one record per message, back to
// back, each padded to a multiple of 4 bytes.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "build.h"
#include "dbx_format.h"
#include "sha256.h"

namespace forge {
namespace {

constexpr std::uint32_t kHeaderSize = 0x54;
constexpr std::uint64_t kLimit = 0x7FFFFFFF;
const char kMarker[] = {'\x00', '\x7F', '\x00', '\x7F'};

}  // namespace

Built BuildMbx(const Options& o, MessageSupply& supply, ShiftedSink& out) {
  using dbx::Put32;
  Built built;
  Rng rng(o.seed, Stream::layout);
  std::uint64_t end = kHeaderSize;
  const std::uint64_t limit =
      o.target_size ? std::min<std::uint64_t>(o.target_size, kLimit) : kLimit;
  const std::uint64_t count = o.target_size    ? ~std::uint64_t{0}
                              : supply.given() ? supply.given_count()
                                               : o.messages;
  std::string record;
  std::vector<std::size_t> copies;  // index of each second copy
  Mail copy;
  bool copy_next = false;
  for (std::uint64_t i = 0, made = 0; made < count || copy_next; ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    const bool is_copy = copy_next;
    Mail m = is_copy ? copy : supply.Make(id, CarriesMarker(o, made));
    copy_next = !is_copy && made < o.copies;
    if (copy_next) copy = m;
    if (!is_copy) ++made;
    const std::uint64_t size = (16 + m.text.size() + 3) & ~std::uint64_t{3};
    if (end + size > limit) {
      if (o.target_size) break;
      throw std::invalid_argument("folder would pass 2 GiB");
    }
    record.assign(size, '\0');
    std::memcpy(&record[0], kMarker, 4);
    Put32(record, 4, id);
    Put32(record, 8, static_cast<std::uint32_t>(size));
    Put32(record, 12, static_cast<std::uint32_t>(m.text.size()));
    std::memcpy(&record[16], m.text.data(), m.text.size());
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
    built.markers.push_back({static_cast<std::uint32_t>(end), id, 0});
    for (std::size_t k = 0; k < m.markers.size(); ++k)
      built.markers.push_back({static_cast<std::uint32_t>(end + 16 + m.markers[k]), id,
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
  for (std::size_t second : copies)
    built.sources[rng.Chance(1, 2) ? second - 1 : second].state = State::deleted;

  std::string h(kHeaderSize, '\0');
  std::memcpy(&h[0], "JMF6", 4);
  const unsigned char version[4] = {3, 0, 1, 0};
  std::memcpy(&h[4], version, 4);
  Put32(h, 8, static_cast<std::uint32_t>(built.sources.size()));
  Put32(h, 12, static_cast<std::uint32_t>(built.sources.size()));
  Put32(h, 16, static_cast<std::uint32_t>(end));
  h[0x14] = 1;
  out.Write(0, h);
  built.used_size = end;
  built.size = end;
  return built;
}

}  // namespace forge
