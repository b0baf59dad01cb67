/*
 * Maps a message's logical bytes onto pieces of a source file, reads through that map and lists
 * what is wrong with the bytes. Walk yields pieces laid end to end, from a stored record or from
 * block chains with a gap before each rejoined chain. Read copies bytes through those pieces. The
 * damage list starts from the marks in walk_damage, then adds what one full read shows: unreadable
 * runs, bytes past the source's end and long zero runs. The size and walk_damage must be set
 * before the damage list is first asked for, because it is built once and kept.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dbx/dbx_block.h"
#include "dbx/dbx_chain.h"
#include "layout/mbx_layout.h"
#include "mbx/mbx_scan.h"
#include "message/segment_read.h"
#include "reader/read_ahead.h"
#include "recovery/message_core.h"

namespace tabrix {
namespace detail {
namespace {

// Zero runs shorter than this are ordinary in mail (padding, binary parts).
constexpr std::uint64_t kZeroRun = 64;

// The logical places of source runs: each segment's overlap with each run.
void PlaceRuns(const std::vector<PlacedSegment>& segments, std::vector<ByteRun> runs,
               std::vector<ByteRun>& placed) {
  std::sort(runs.begin(), runs.end(),
            [](const ByteRun& a, const ByteRun& b) { return a.offset < b.offset; });
  for (const PlacedSegment& s : segments) {
    if (s.file_offset == kNowhere) continue;
    const std::uint64_t end = s.file_offset + s.length;
    // upper_bound finds the first run that starts after the segment does. The run before it may
    // still reach into the segment, hence the step back; one step is enough as long as runs do not
    // overlap.
    auto it = std::upper_bound(runs.begin(), runs.end(), s.file_offset,
                               [](std::uint64_t at, const ByteRun& r) { return at < r.offset; });
    if (it != runs.begin()) --it;
    for (; it != runs.end() && it->offset < end; ++it) {
      std::uint64_t from = std::max(it->offset, s.file_offset);
      std::uint64_t to = std::min(it->offset + it->length, end);
      // Shifts the overlap from file offsets to logical positions. A segment of 100 bytes at file
      // offset 1000 and logical 500, met by a run of 512 at 1050, gives 50 bytes at logical 550.
      if (from < to) placed.push_back({s.logical_start + (from - s.file_offset), to - from});
    }
  }
  std::sort(placed.begin(), placed.end(),
            [](const ByteRun& a, const ByteRun& b) { return a.offset < b.offset; });
}

}  // namespace

// Lays the pieces end to end in the order given, so lengths 512, 0 and 100 give two pieces, at 0
// and 512. The lists run in parallel: lengths needs an entry for every offset.
std::vector<PlacedSegment> PlaceSegments(const std::vector<std::uint64_t>& offsets,
                                         const std::vector<std::uint32_t>& lengths) {
  std::vector<PlacedSegment> placed;
  placed.reserve(offsets.size());
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (lengths[i] == 0) continue;  // holds no byte; would hide its neighbour
    placed.push_back({offsets[i], lengths[i], at});
    at += lengths[i];
  }
  return placed;
}

// Without blocks the stored record is the answer and last stays untouched. Otherwise the chain
// from head comes first, then each continuation behind a gap. If the first chain fails the result
// is empty; if a later one fails, what was placed before it is kept, including the gap just added.
std::vector<PlacedSegment> MessageCore::Walk(ChainWalk* last) const {
  if (!blocks) return record;
  SourceReader reader(*source);
  ChainWalk own;
  ChainWalk& walk = last != nullptr ? *last : own;
  // The chain as the open found it: its head's text was tested then.
  if (WalkChain(reader, head, false, walk, blocks.get()) != kOk) return {};
  std::vector<PlacedSegment> placed = PlaceSegments(walk.offsets, walk.lengths);
  for (std::uint64_t next : continuations) {
    // The gap starts where the pieces so far end, and the next chain starts kDbxLostBlock after
    // that. PlaceSegments counts from 0 for each chain, so its positions are shifted by both.
    std::uint64_t at = placed.empty() ? 0 : placed.back().logical_start + placed.back().length;
    placed.push_back({kNowhere, kDbxLostBlock, at});
    if (WalkChain(reader, next, false, walk, blocks.get()) != kOk) break;
    for (const PlacedSegment& s : PlaceSegments(walk.offsets, walk.lengths)) {
      placed.push_back({s.file_offset, s.length, at + kDbxLostBlock + s.logical_start});
    }
  }
  return placed;
}

bool IsCut(ChainEnd end) {
  return end == ChainEnd::kMissing || end == ChainEnd::kOtherKind ||
         end == ChainEnd::kBeyondEnd || end == ChainEnd::kUnreachable;
}

// Sets the size from the last piece and rebuilds walk_damage from scratch, so a repeated call does
// not pile up marks. The segments must be in logical order, because the last one decides the size.
void MarkWalkDamage(MessageCore& m, const std::vector<PlacedSegment>& segments, bool freed,
                    bool cut) {
  m.size = segments.empty() ? 0 : segments.back().logical_start + segments.back().length;
  m.walk_damage.clear();
  std::size_t gap = 0;
  for (const PlacedSegment& s : segments) {
    if (s.file_offset == kNowhere) {
      // Gaps are matched to join_evidence by their order; a gap with no entry there counts as
      // joined by position.
      const std::uint32_t evidence =
          gap < m.join_evidence.size() ? m.join_evidence[gap] : std::uint32_t{kByPosition};
      ++gap;
      m.walk_damage.push_back({s.logical_start, s.length, DamageCause::kRejoined, false, evidence});
    } else if (freed) {
      // With a freed chain, the first 4 bytes of each real piece are marked; gaps hold no source
      // bytes and are passed over.
      m.walk_damage.push_back({s.logical_start, 4, DamageCause::kOverwritten, true});
    }
  }
  if (freed) {
    // The last block's used length went with the free list: up to 511 of
    // its bytes may be no part of the message.
    const std::uint64_t tail = std::min<std::uint64_t>(511, m.size);
    if (tail != 0) m.walk_damage.push_back({m.size - tail, tail, DamageCause::kUnknownLength, false});
  }
  // A cut has no known extent, so its mark has length 0 and sits at the message's end.
  if (cut) m.walk_damage.push_back({m.size, 0, DamageCause::kCut, true});
}

namespace {

// The zero bytes at a record's end that its header's text size leaves out
// (the record is rounded up to 4 bytes): 0 unless the header says so
// plausibly and the bytes are zeros.
std::uint64_t RecordPadding(SourceCore& source, std::uint64_t start, std::uint64_t length) {
  // The header lies directly before the record's bytes; a start below its size would make the
  // subtraction wrap.
  if (start < kMbxHeaderSize || length == 0) return 0;
  unsigned char header[kMbxHeaderSize];
  if (source.Read(start - kMbxHeaderSize, header, sizeof header).bytes != sizeof header) return 0;
  const std::uint64_t text = LoadLe32(header + offsetof(mbx_layout::RecordHeader, text_size));
  // The first test keeps length - text from wrapping, and the second keeps the remainder small
  // enough for the tail buffer. With length 104 and text 101, three bytes from start + 101 must be
  // zero and 3 is returned.
  if (text > length || length - text >= mbx_layout::kRecordAlign) return 0;
  unsigned char tail[mbx_layout::kRecordAlign] = {};
  const auto n = static_cast<std::size_t>(length - text);
  if (n == 0 || source.Read(start + text, tail, n).bytes != n) return 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (tail[k] != 0) return 0;
  }
  return n;
}

}  // namespace

// A padding given at construction wins and no header is read. Otherwise it is worked out from the
// record's first piece on the first call and kept, even when a failed read made it 0.
std::uint64_t MessageCore::padding() const {
  if (known_padding) return *known_padding;
  if (record.empty()) return 0;
  std::call_once(padding_once_, [this] {
    padding_ = RecordPadding(*source, record.front().file_offset, record.front().length);
  });
  return padding_;
}

// Needs a valid bytes_read, which is set to 0 before any check can fail. Runs collected in
// unreadable are source offsets, not logical positions; damage() converts them with PlaceRuns.
Status MessageCore::Read(std::uint64_t position, void* out, std::size_t count,
                         std::size_t* bytes_read, std::vector<ByteRun>* unreadable) const {
  *bytes_read = 0;
  if (out == nullptr && count != 0) return Status(ErrorCode::kInvalidArgument, "no buffer");
  if (position >= size) {
    // Reading an empty message from 0 succeeds with no bytes, as does asking for 0 bytes exactly
    // at the end. Asking for more there is an error.
    if (position == 0 || (position == size && count == 0)) return Status();
    return Status(ErrorCode::kOutsideMessage, "the position lies past the message's end");
  }
  SourceReader reader(*source, unreadable);
  ReadAhead ahead(reader);
  std::uint64_t done = 0;
  const std::vector<PlacedSegment> segments = Segments();
  int r = ReadSegments(ahead, segments, size, position, static_cast<unsigned char*>(out), count,
                       &done);
  *bytes_read = static_cast<std::size_t>(done);
  if (r == kOutsideMessage) {
    return Status(ErrorCode::kOutsideMessage, "the position lies past the message's end");
  }
  // Any other result of ReadSegments is reported as success, so a caller must compare bytes_read
  // with count to notice a short read.
  return Status();
}

// Holds the whole message in memory while it works. call_once lets concurrent callers share one
// computation, and the returned reference points to the kept list.
const std::vector<Damage>& MessageCore::damage() const {
  std::call_once(damage_once_, [this] {
    std::vector<Damage> marks = walk_damage;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    std::vector<ByteRun> runs;
    std::size_t got = 0;
    // From its start and within its size a read cannot fall outside the
    // message; were it to fail, only the walk's own marks would stand.
    if (size != 0 && !Read(0, bytes.data(), bytes.size(), &got, &runs).ok()) {
      got = 0;
      runs.clear();
    }
    const std::vector<PlacedSegment> segments = Segments();
    std::vector<ByteRun> bad;
    PlaceRuns(segments, runs, bad);
    for (const ByteRun& r : bad) marks.push_back({r.offset, r.length, DamageCause::kUnreadable, true});
    // Bytes that lie past the source's end.
    std::vector<ByteRun> beyond;
    const std::uint64_t source_size = source->Size();
    for (const PlacedSegment& s : segments) {
      if (s.file_offset == kNowhere || s.file_offset + s.length <= source_size) continue;
      // A piece that straddles the end is marked from the end on; one wholly past it is marked in
      // full. With a source of 1000 bytes, a piece of 200 at 900 gets its last 100 bytes marked.
      std::uint64_t from = std::max(s.file_offset, source_size);
      beyond.push_back({s.logical_start + (from - s.file_offset), s.file_offset + s.length - from});
    }
    for (const ByteRun& r : beyond) marks.push_back({r.offset, r.length, DamageCause::kBeyondEnd, true});
    // Zero runs in what was read: not in unreadable sectors, not past the
    // end, not in a lost block between rejoined pieces.
    std::vector<ByteRun> excluded = bad;
    excluded.insert(excluded.end(), beyond.begin(), beyond.end());
    for (const PlacedSegment& s : segments) {
      if (s.file_offset == kNowhere) excluded.push_back({s.logical_start, s.length});
    }
    // The scan below moves through the excluded ranges in one forward pass, so they must be in
    // order.
    std::sort(excluded.begin(), excluded.end(),
              [](const ByteRun& a, const ByteRun& b) { return a.offset < b.offset; });
    auto ex = excluded.begin();
    std::uint64_t i = 0;
    // The buffer starts out zeroed, so scanning beyond what was read would report zeros that never
    // came from the source.
    const std::uint64_t n = got;
    while (i < n) {
      while (ex != excluded.end() && ex->offset + ex->length <= i) ++ex;
      if (ex != excluded.end() && ex->offset <= i) {
        i = ex->offset + ex->length;
        continue;
      }
      // The search stops at the next excluded range, so zeros on either side of one are measured
      // apart: 40 before and 40 after give no mark.
      const std::uint64_t stop = ex != excluded.end() ? std::min(n, ex->offset) : n;
      const unsigned char* p = bytes.data() + i;
      const unsigned char* e = bytes.data() + stop;
      // Skip to the next zero byte, then measure the run.
      const auto* z = static_cast<const unsigned char*>(std::memchr(p, 0, e - p));
      if (z == nullptr) {
        i = stop;
        continue;
      }
      const unsigned char* q = z;
      while (q < e && *q == 0) ++q;
      // A run of 63 zeros is passed over, one of 64 is marked. Either way the scan resumes at the
      // first byte after the run.
      if (static_cast<std::uint64_t>(q - z) >= kZeroRun) {
        marks.push_back({static_cast<std::uint64_t>(z - bytes.data()),
                         static_cast<std::uint64_t>(q - z), DamageCause::kZeros, false});
      }
      i = static_cast<std::uint64_t>(q - bytes.data());
    }
    // Stability keeps marks at the same position in the order they were added, the walk's own
    // first.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Damage& a, const Damage& b) { return a.position < b.position; });
    damage_ = std::move(marks);
  });
  return damage_;
}

}  // namespace detail

// Builds a message from pieces the caller already knows, in logical order. A piece without an
// offset becomes a gap that still takes up its length. Positions in known are logical too, and
// padding is taken as given. An empty source gives an empty Message.
Message Message::FromPieces(const Source& source, std::size_t index, MessageKind kind,
                            const std::vector<Segment>& pieces, std::vector<Damage> known,
                            std::uint64_t padding) {
  if (!source) return Message();
  auto core = std::make_shared<detail::MessageCore>();
  core->source = source.core();
  core->index = index;
  core->kind = kind;
  core->known_padding = padding;
  std::uint64_t at = 0;
  for (const Segment& s : pieces) {
    if (s.length == 0) continue;  // holds no byte; would hide its neighbour
    core->record.push_back(
        {s.offset == Segment::kNoOffset ? kNowhere : s.offset, s.length, at});
    at += s.length;
  }
  core->size = at;
  std::stable_sort(known.begin(), known.end(),
                   [](const Damage& a, const Damage& b) { return a.position < b.position; });
  core->walk_damage = std::move(known);
  return Message(std::move(core));
}

// A Message without a core answers these with neutral values instead of failing.
std::size_t Message::index() const { return core_ ? core_->index : 0; }
MessageKind Message::kind() const { return core_ ? core_->kind : MessageKind::kUnopenable; }
std::uint64_t Message::size() const { return core_ ? core_->size : 0; }
std::uint64_t Message::padding() const { return core_ ? core_->padding() : 0; }
std::size_t Message::rejoined_into() const { return core_ ? core_->joined_into : kNotRejoined; }

// Logical starts are dropped; since the pieces lie end to end with gaps included, a caller can get
// them back by summing the lengths.
std::vector<Segment> Message::segments() const {
  std::vector<Segment> out;
  if (!core_) return out;
  const std::vector<detail::PlacedSegment> placed = core_->Segments();
  out.reserve(placed.size());
  for (const detail::PlacedSegment& s : placed) out.push_back({s.file_offset, s.length});
  return out;
}

std::vector<Damage> Message::damage() const {
  return core_ ? core_->damage() : std::vector<Damage>();
}

// Puts a local in place of a null bytes_read, since the core's Read writes through it
// unconditionally.
Status Message::Read(std::uint64_t position, void* out, std::size_t count,
                     std::size_t* bytes_read) const {
  std::size_t ignored = 0;
  if (bytes_read == nullptr) bytes_read = &ignored;
  if (!core_) {
    *bytes_read = 0;
    return Status(ErrorCode::kInvalidArgument, "no message");
  }
  return core_->Read(position, out, count, bytes_read, nullptr);
}

Result<std::vector<unsigned char>> Message::Data() const {
  if (!core_) return Status(ErrorCode::kInvalidArgument, "no message");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(core_->size));
  std::size_t got = 0;
  Status s = core_->Read(0, bytes.data(), bytes.size(), &got, nullptr);
  if (!s.ok()) return s;
  // After a short read the result is cut to the bytes obtained and still returned as success, so
  // it can be smaller than size().
  bytes.resize(got);
  return bytes;
}

}  // namespace tabrix
