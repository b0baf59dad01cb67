#include "carve_mbx.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "layout/bytes.h"
#include "layout/mbx_layout.h"
#include "tabrix/joins.h"

namespace tabrix_image {
namespace {

using tabrix::DamageCause;

constexpr std::uint64_t kRecordHeader = sizeof(mbx_layout::RecordHeader);
constexpr std::uint64_t kAlign = mbx_layout::kRecordAlign;
constexpr std::uint64_t kOverstated = mbx_layout::kMostOverstated;
// A cut record lists at most this many candidates.
constexpr std::size_t kMostCandidates = 16;
// The text checks read at most this much of each side.
constexpr std::uint64_t kTextLook = 1 << 20;

std::uint64_t Padded(std::uint64_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// Where a record's text ends that no record follows: its size field may
// say a few bytes more than it holds, and past its end lie other bytes. A
// zero byte in the last bytes the field may overstate is no text (mail
// text holds none): the text ends there, padding kept. Bytes that could
// not be read say nothing.
std::uint64_t WithoutZeroTail(const tabrix::Source& media, std::uint64_t text,
                              std::uint64_t length) {
  const std::uint64_t look = std::min<std::uint64_t>(length, kOverstated + kAlign);
  unsigned char tail[kOverstated + kAlign];
  const tabrix::Source::ReadResult r = media.Read(text + length - look, tail, look);
  if (r.bytes != look || !r.unreadable.empty()) return length;
  const std::uint64_t zero = static_cast<std::uint64_t>(std::find(tail, tail + look, 0) - tail);
  if (zero == look) return length;
  return std::min(length, Padded(length - look + zero));
}

// Where the folder file that a run of records starts ends, where the file
// header lies right in front of its first record: the size it records.
std::optional<std::uint64_t> FileEnd(const tabrix::Source& media, std::uint64_t first) {
  constexpr std::uint64_t kFileHeader = sizeof(mbx_layout::FileHeader);
  if (first < kFileHeader) return std::nullopt;
  mbx_layout::FileHeader h;
  if (media.Read(first - kFileHeader, &h, sizeof h).bytes != sizeof h ||
      std::memcmp(h.signature, mbx_layout::kSignature, 4) != 0 ||
      std::memcmp(h.version, mbx_layout::kVersion, 4) != 0) {
    return std::nullopt;
  }
  return first - kFileHeader + tabrix_bytes::LoadLe32(h.file_size);
}

std::string ReadText(const tabrix::Source& media, std::uint64_t at, std::uint64_t length) {
  std::string out(static_cast<std::size_t>(std::min(length, kTextLook)), '\0');
  out.resize(media.Read(at, out.data(), out.size()).bytes);
  return out;
}

struct Found {
  std::uint64_t text = 0;
  std::uint64_t length = 0;  // as far as its piece holds it
  bool cut = false;          // the space carved ends inside it
  std::uint64_t rest = 0;    // cut: the bytes its size field says are left
  std::size_t region = 0;
  std::uint64_t group = 0;  // the first record's position of its run
};

std::uint64_t ClusterAt(const CarveInput& input, std::uint64_t pos) {
  for (const CarveInput::ClusterArea& a : input.clusters) {
    if (a.offset <= pos && pos < a.offset + a.length) return a.cluster;
  }
  return 0;
}

// The pieces a cut record may go on in: another piece of its file system
// that starts at a cluster boundary where its own piece's end could meet
// it, does not start with a record, and whose first record lies where the
// cut record's size field says it ends, or up to what a field overstates
// before; for the file's last record (`file_left`: the bytes its file
// header's size leaves behind the cut), a piece that holds that many bytes
// before any record. Each with the length of the text it holds, or why not.
struct Continuation {
  std::size_t region = 0;
  std::uint64_t length = 0;
  std::string why_not;
};

std::vector<Continuation> CandidatesFor(const Found& cut, const std::vector<Record>& records,
                                        const CarveInput& input,
                                        std::optional<std::uint64_t> file_left) {
  std::vector<Continuation> out;
  const tabrix::ByteRun& own = input.regions[cut.region];
  const std::uint64_t end = own.offset + own.length;
  const std::uint64_t cluster = ClusterAt(input, own.offset);
  if (cluster == 0) return out;
  for (std::size_t k = 0; k < input.regions.size() && out.size() < kMostCandidates; ++k) {
    const tabrix::ByteRun& r = input.regions[k];
    if (k == cut.region || r.offset % cluster != end % cluster) continue;
    if (ClusterAt(input, r.offset) != cluster) continue;
    const auto next = std::lower_bound(records.begin(), records.end(), r.offset,
                                       [](const Record& x, std::uint64_t v) { return x.pos < v; });
    const std::uint64_t before_record =
        next == records.end() || next->pos >= r.offset + r.length ? r.length : next->pos - r.offset;
    if (file_left) {
      if (before_record >= *file_left) out.push_back({k, *file_left, ""});
      continue;
    }
    if (before_record == r.length) continue;
    const std::uint64_t held = before_record;
    if (held == 0 || held > cut.rest || held + kOverstated + kAlign < cut.rest) continue;
    out.push_back({k, held, ""});
  }
  return out;
}

}  // namespace

void CarveMbx(const std::vector<Record>& records, const CarveInput& input,
              std::map<std::uint64_t, CarvedGroup>& groups) {
  std::vector<Found> found(records.size());
  std::uint64_t end_of_last = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    Found& f = found[i];
    // Every record the scan keeps has a header that fits (a record number
    // and sizes that agree, mail text behind it): where one begins inside
    // the record before by that one's size field, the field says more than
    // the record holds, and the record ends where the next one begins.
    // Marker bytes inside a message's text have no such header.
    f.group = i != 0 && r.pos == end_of_last ? found[i - 1].group : r.pos;
    std::uint64_t record_end = r.pos + r.size;
    const bool followed = i + 1 < records.size() && records[i + 1].pos < record_end &&
                          records[i + 1].pos >= r.pos + kRecordHeader;
    if (followed) record_end = records[i + 1].pos;
    end_of_last = record_end;
    f.text = r.pos + kRecordHeader;
    f.length = record_end - f.text;
    // The text goes no further than the space being carved: past it lie
    // other files' bytes.
    auto region =
        std::upper_bound(input.regions.begin(), input.regions.end(), r.pos,
                         [](std::uint64_t at, const tabrix::ByteRun& x) { return at < x.offset; });
    --region;
    f.region = static_cast<std::size_t>(region - input.regions.begin());
    const std::uint64_t region_end = region->offset + region->length;
    if (f.text + f.length > region_end) {
      f.rest = f.text + f.length - region_end;
      f.length = region_end > f.text ? region_end - f.text : 0;
      f.cut = true;
    } else if (!followed) {
      f.length = WithoutZeroTail(input.media, f.text, f.length);
      // In one piece with its file header, the file's size bounds it.
      if (const std::optional<std::uint64_t> file_end = FileEnd(input.media, f.group);
          file_end && *file_end > f.text && *file_end < f.text + f.length) {
        f.length = *file_end - f.text;
      }
    }
  }
  // The pieces each cut record may go on in, by the library's rule: the
  // text checks of a join, then exactly one piece that no other cut record
  // wants.
  std::vector<std::size_t> cut_of, own_piece;
  std::vector<std::vector<std::size_t>> fits;
  std::vector<std::vector<Continuation>> listed;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i].cut || found[i].length == 0) continue;
    // The file's last record: its file header's size says how much is left.
    std::optional<std::uint64_t> file_left;
    const bool last = i + 1 == found.size() || found[i + 1].group != found[i].group ||
                      found[i + 1].text < found[i].text + found[i].length;
    if (const std::optional<std::uint64_t> file_end = FileEnd(input.media, found[i].group);
        file_end && last) {
      // In the file, the cut lies as far from the header as on the disk.
      const std::uint64_t cut_at = found[i].text + found[i].length;
      if (*file_end > cut_at && *file_end - cut_at <= found[i].rest) file_left = *file_end - cut_at;
    }
    std::vector<Continuation> candidates = CandidatesFor(found[i], records, input, file_left);
    if (candidates.empty()) continue;
    const std::string before = ReadText(input.media, found[i].text, found[i].length);
    std::vector<std::size_t> passing;
    for (Continuation& c : candidates) {
      const std::string piece = ReadText(input.media, input.regions[c.region].offset, c.length);
      // Where no record's header proves the piece's end, its text must be
      // mail text, which holds no zero byte; padding may end the record.
      const std::size_t zero = piece.find('\0');
      if (file_left && zero != std::string::npos && zero + kAlign <= piece.size()) {
        c.why_not = "it holds zero bytes, no mail text";
        continue;
      }
      tabrix::JoinText text;
      text.before = before;
      text.piece = piece;
      text.piece_ends = true;
      const tabrix::TextJudgement judged = tabrix::JudgeJoinText(text);
      if (judged.refuted) {
        c.why_not = judged.why;
      } else {
        passing.push_back(c.region);
      }
    }
    cut_of.push_back(i);
    own_piece.push_back(found[i].region);
    fits.push_back(std::move(passing));
    listed.push_back(std::move(candidates));
  }
  const std::vector<tabrix::JoinDecision> decided = tabrix::DecideJoins(fits, own_piece);
  std::map<std::size_t, std::size_t> joins;  // cut record -> its index among the cut
  for (std::size_t c = 0; c < cut_of.size(); ++c) joins.emplace(cut_of[c], c);
  // A run of records behind a joined piece is the cut record's folder's.
  std::map<std::uint64_t, std::uint64_t> same_folder;
  for (std::size_t c = 0; c < cut_of.size(); ++c) {
    if (decided[c].piece == tabrix::JoinDecision::kApart) continue;
    const tabrix::ByteRun& r = input.regions[decided[c].piece];
    const auto next = std::lower_bound(records.begin(), records.end(), r.offset,
                                       [](const Record& x, std::uint64_t v) { return x.pos < v; });
    const auto k = static_cast<std::size_t>(next - records.begin());
    if (found[k].group != found[cut_of[c]].group) {
      same_folder.emplace(found[k].group, found[cut_of[c]].group);
    }
  }
  auto folder_of = [&](std::uint64_t group) {
    // Each step goes to a run found before by the join; a ring stops.
    for (std::size_t steps = 0; steps < same_folder.size(); ++steps) {
      const auto it = same_folder.find(group);
      if (it == same_folder.end()) break;
      group = it->second;
    }
    return group;
  };
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Found& f = found[i];
    if (f.length == 0) continue;
    ImageMessage m;
    m.kind = tabrix::MessageKind::kRecord;
    AppendRange(m.ranges, f.text, f.length);
    m.size = f.length;
    const auto join = joins.find(i);
    if (join != joins.end() && decided[join->second].piece != tabrix::JoinDecision::kApart) {
      const std::size_t c = join->second;
      for (const Continuation& x : listed[c]) {
        if (x.region != decided[c].piece) continue;
        AppendRange(m.ranges, input.regions[x.region].offset, x.length);
        m.size += x.length;
        m.pieces = 2;
      }
    } else if (f.cut) {
      m.walk_damage.push_back({f.length, 0, DamageCause::kCut, true});
      if (join != joins.end()) {
        for (const Continuation& x : listed[join->second]) {
          m.candidates.push_back({input.regions[x.region].offset,
                                  x.why_not.empty() ? decided[join->second].why_apart : x.why_not});
        }
      }
    }
    CarvedGroup& g = groups[folder_of(f.group)];
    g.kind = tabrix::FolderKind::kMbx;
    g.messages.push_back(std::move(m));
  }
}

}  // namespace tabrix_image
