#include "reference_recovery.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <set>

#include "dbx_reader.h"

namespace forge_test {
namespace {

// Bytes at [at, at + n), zeros past the end.
std::string ReadZeroFilled(const std::string& image, std::uint64_t at, std::size_t n) {
  std::string out(n, '\0');
  if (at < image.size())
    out.replace(0, std::min<std::uint64_t>(n, image.size() - at), image, at, n);
  return out.substr(0, n);
}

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
  for (std::uint64_t p = 0; p + 16 < image.size(); ++p) {
    const std::uint32_t own = Le32(image, p), bs = Le32(image, p + 4), dl = Le32(image, p + 8),
                        next = Le32(image, p + 12);
    if (!((bs == 512 && dl >= 1 && dl <= 512) || (bs == 508 && dl == 528))) continue;
    Rec& r = index[static_cast<std::uint32_t>(p)];
    r.found = true;
    r.next =
        next == 0 ? 0 : static_cast<std::uint32_t>(next + (static_cast<std::uint32_t>(p) - own));
  }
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
      const std::uint32_t bs = Le32(h, 4), dl = Le32(h, 8);
      std::uint32_t len;
      if (bs == 512 && dl <= 512) {
        if (kind == 2) break;
        kind = 1;
        len = dl;
      } else if (kind == 1) {
        break;
      } else if (bs == 508 && dl == 528) {
        kind = 2;
        len = 512;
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
      if (!seen.insert(at + 16).second) break;
      if (len) m.segments.emplace_back(at + 16, len);
      if (Le32(h, 12) == 0) break;
      at = Le32(h, 12) + delta;
      if (at == 0) break;
    }
    if (!m.openable) m.segments.clear();
    m.fixed = Le32(ReadZeroFilled(image, pos, 16), 4) != 512;
    out.push_back(m);
  }
  return out;
}

std::vector<RefMessage> ReferenceMbx(const std::string& image) {
  std::vector<std::uint32_t> starts;
  for (std::size_t p = 0; p + 4 <= image.size(); ++p)
    if (std::memcmp(image.data() + p, "\x00\x7F\x00\x7F", 4) == 0)
      starts.push_back(static_cast<std::uint32_t>(p + 16));
  std::vector<RefMessage> out;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    RefMessage m;
    m.offset = starts[i];
    const std::int64_t end =
        i + 1 < starts.size() ? std::int64_t{starts[i + 1]} - 16 : std::int64_t(image.size());
    if (end > starts[i])
      m.segments.emplace_back(starts[i], static_cast<std::uint32_t>(end - starts[i]));
    out.push_back(m);
  }
  return out;
}

}  // namespace forge_test
