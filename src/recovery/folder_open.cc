#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>

#include "dbx/dbx_block.h"
#include "dbx/dbx_chain.h"
#include "dbx/dbx_scan.h"
#include "dbx/header_probes.h"
#include "layout/dbx_layout.h"
#include "layout/dbx_message_tree.h"
#include "layout/mbx_layout.h"
#include "mbx/mbx_scan.h"
#include "message/segment_read.h"
#include "reader/read_ahead.h"
#include "recovery/message_core.h"
#include "tabrix/joins.h"
#include "tabrix/tabrix.h"

namespace tabrix {
namespace detail {

namespace {

// Requests of the scans: 64 KiB, so that the buffer the kernel copies into
// stays in the processor's cache (1 MiB requests measured slower).
constexpr std::uint32_t kScanRequest = 64 * 1024;

// The host's progress and cancel flag; a scan that runs twice (the kind
// judged by what the scans find) reports over both.
class OptionsProgress final : public ScanProgress {
 public:
  OptionsProgress(const OpenOptions& options, std::uint64_t passes)
      : options_(options), passes_(passes) {}
  void NextPass() { ++pass_; }
  // The scans are over: the total is reached even where a pass was not run.
  void Finish(std::uint64_t total) {
    if (options_.progress) options_.progress(passes_ * total, passes_ * total);
  }
  bool Report(std::uint64_t done, std::uint64_t total) override {
    if (options_.cancel != nullptr && options_.cancel->load(std::memory_order_relaxed)) {
      stopped_ = true;
      return false;
    }
    if (options_.progress && !options_.progress(pass_ * total + done, passes_ * total)) {
      stopped_ = true;
      return false;
    }
    return true;
  }
  bool stopped() const { return stopped_; }

 private:
  const OpenOptions& options_;
  std::uint64_t passes_;
  std::uint64_t pass_ = 0;
  bool stopped_ = false;
};

std::shared_ptr<MessageCore> NewMessage(const Source& source, std::size_t index) {
  auto m = std::make_shared<MessageCore>();
  m->source = source.core();
  m->index = index;
  return m;
}

// What the walk knows of a message's damage, from its segments: a freed
// chain's overwritten heads and lost length, the lost blocks between
// rejoined pieces, a cut at the end.
void MarkWalkDamage(MessageCore& m, const std::vector<PlacedSegment>& segments, bool freed,
                    bool cut) {
  m.walk_damage.clear();
  std::size_t gap = 0;
  for (const PlacedSegment& s : segments) {
    if (s.file_offset == kNowhere) {
      const std::uint32_t evidence =
          gap < m.join_evidence.size() ? m.join_evidence[gap] : std::uint32_t{kByPosition};
      ++gap;
      m.walk_damage.push_back({s.logical_start, s.length, DamageCause::kRejoined, false, evidence});
    } else if (freed) {
      m.walk_damage.push_back({s.logical_start, 4, DamageCause::kOverwritten, true});
    }
  }
  if (freed) {
    // The last block's used length went with the free list: up to 511 of
    // its bytes may be no part of the message.
    const std::uint64_t tail = std::min<std::uint64_t>(511, m.size);
    if (tail != 0) m.walk_damage.push_back({m.size - tail, tail, DamageCause::kUnknownLength, false});
  }
  if (cut) m.walk_damage.push_back({m.size, 0, DamageCause::kCut, true});
}

bool IsCut(ChainEnd end) {
  return end == ChainEnd::kMissing || end == ChainEnd::kOtherKind ||
         end == ChainEnd::kBeyondEnd || end == ChainEnd::kUnreachable;
}

// How a walked chain begins and ends, in its blocks' own offsets, for the
// rejoin.
struct ChainFacts {
  ChainEnd end = ChainEnd::kLast;
  std::uint64_t end_position = 0;
  std::uint64_t delta = 0;
  bool freed = false;
  std::uint32_t head_own = 0;
  std::uint32_t head_next = 0;  // 0: one block
  std::uint32_t last_own = 0;
  std::uint32_t last_used = 0;
};

ChainFacts FactsOf(const ChainWalk& walk) {
  ChainFacts f;
  f.end = walk.end;
  f.end_position = walk.end_position;
  f.delta = walk.delta;
  f.freed = walk.kind == DbxBlockKind::kFreed;
  auto own = [&](std::uint64_t data_offset) {
    return static_cast<std::uint32_t>(data_offset - sizeof(dbx_layout::DataBlockHeader) -
                                      walk.delta);
  };
  f.head_own = own(walk.offsets.front());
  f.last_own = own(walk.offsets.back());
  f.last_used = f.freed ? dbx_layout::kDataAreaSize : walk.lengths.back();
  if (walk.offsets.size() > 1) {
    f.head_next = own(walk.offsets[1]);
  } else if (walk.end != ChainEnd::kLast) {
    f.head_next = static_cast<std::uint32_t>(walk.end_position - walk.delta);
  }
  return f;
}

// Whether no block the scan found overlaps the 528 bytes at `at`.
bool NothingAt(const DbxBlockIndex& blocks, std::uint64_t at) {
  const std::uint64_t from =
      at > dbx_layout::kFreedBlockTotal - 1 ? at - (dbx_layout::kFreedBlockTotal - 1) : 0;
  std::size_t lo = 0, hi = blocks.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (blocks.position(mid) < from) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == blocks.size() || blocks.position(lo) >= at + dbx_layout::kFreedBlockTotal;
}

// The message lengths the folder's own message tree records, by the own
// offset of each message's first block: empty where the tree does not
// validate. Only bytes really read count: a sector read as zeros is no
// evidence of anything.
std::unordered_map<std::uint32_t, std::uint32_t> TreeLengths(const Source& source) {
  auto read_at = [&source](std::uint64_t offset, void* data, std::size_t count) {
    const Source::ReadResult r = source.Read(offset, data, count);
    return r.status.ok() && r.bytes == count && r.unreadable.empty();
  };
  const dbx_layout::TreeReading tree = dbx_layout::ReadMessageTree(read_at);
  std::unordered_map<std::uint32_t, std::uint32_t> lengths;
  if (!tree.valid) return lengths;
  for (const dbx_layout::TreeMessage& t : tree.messages) {
    if (t.has_length) lengths.emplace(t.first_block, t.length);
  }
  return lengths;
}

// The text of a message's pieces, split at its lost blocks, read up to
// kTextLook bytes of the message: what the text checks of a join read. A
// deleted message's first 4 bytes of each block are the free list's:
// zeros here.
constexpr std::uint64_t kTextLook = 4 << 20;
struct PieceTexts {
  std::vector<std::string> pieces{1};
  std::size_t whole = 0;  // the pieces read whole: a longer message's later ones are not
};
PieceTexts ReadPieces(const Source& source, const std::vector<PlacedSegment>& segments,
                      bool freed) {
  PieceTexts out;
  std::uint64_t total = 0;
  bool short_read = false;
  for (const PlacedSegment& s : segments) {
    if (s.file_offset == kNowhere) {
      if (!short_read) ++out.whole;
      out.pieces.emplace_back();
      total += s.length;
      continue;
    }
    if (short_read || s.length > kTextLook - std::min(total, kTextLook)) {
      short_read = true;
      continue;
    }
    std::string& text = out.pieces.back();
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(s.length));
    const Source::ReadResult r = source.Read(s.file_offset, &text[at], text.size() - at);
    text.resize(at + r.bytes);
    if (freed) std::memset(&text[at], 0, std::min<std::size_t>(4, r.bytes));
    total += s.length;
  }
  if (!short_read) ++out.whole;
  return out;
}

// The text checks of the join at gap `g` (from 1) of a message split into
// pieces; the last piece ends the message where `ends`. Silent past what
// was read whole.
TextJudgement JudgeGap(const PieceTexts& texts, std::size_t g, bool ends, bool freed) {
  if (g >= texts.whole) return {};
  const std::vector<std::string>& pieces = texts.pieces;
  std::string before = pieces[0];
  for (std::size_t k = 1; k < g; ++k) {
    before.append(kDbxLostBlock, '\0');
    before += pieces[k];
  }
  JoinText text;
  text.before = before;
  text.gap = kDbxLostBlock;
  text.piece = pieces[g];
  text.piece_ends = ends && g + 1 == pieces.size();
  text.unknown_end = freed;
  return JudgeJoinText(text);
}

// The rejoin: every chain that stops at a lost block (messages and
// fragments alike, so that a fragment cut again goes on too) against the
// fragments the shared rule lets follow it; a message then takes on the
// fragments it leads to, each at most once.
void Rejoin(const Source& source, std::vector<std::shared_ptr<MessageCore>>& out,
            const std::vector<ChainFacts>& facts, const DbxBlockIndex& blocks,
            std::size_t* rejoined) {
  std::unordered_map<std::uint64_t, std::size_t> fragments;  // by the position of their head
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i]->kind == MessageKind::kFragment) fragments.emplace(out[i]->head, i);
  }
  std::vector<std::size_t> cut_of;  // the chain each cut is
  std::vector<std::vector<std::size_t>> fits;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const MessageKind kind = out[i]->kind;
    if (kind != MessageKind::kBlocks && kind != MessageKind::kFreedBlocks &&
        kind != MessageKind::kFragment) {
      continue;
    }
    const ChainFacts& f = facts[i];
    if (f.end != ChainEnd::kMissing) continue;
    ChainCut cut;
    cut.last_own = f.last_own;
    cut.next = static_cast<std::uint32_t>(f.end_position - f.delta);
    cut.last_used = f.last_used;
    cut.freed = f.freed;
    cut.lost_place_empty = NothingAt(blocks, f.end_position);
    cut_of.push_back(i);
    fits.emplace_back();
    const std::uint32_t want = OwnBehindLostBlock(cut);
    if (want == 0) continue;
    // The piece must lie as far from its own offsets as the chain does.
    auto it = fragments.find(f.delta + want);
    if (it == fragments.end()) continue;
    cut.lost_ends_in_zeros = BlockEndsInZeros(source, f.end_position);
    const ChainFacts& g = facts[it->second];
    if (g.delta != f.delta) continue;
    const PieceHead head{g.head_own, g.head_next, g.freed, false};
    if (!WhyNoJoin(cut, head, JoinWay::kBehindLostBlock).empty()) continue;
    // A message's own text refutes what another message's piece would
    // make of it, before the pieces are shared out: where two chains want
    // one piece, the text may leave it to one of them.
    if (kind != MessageKind::kFragment) {
      PieceTexts joined = ReadPieces(source, out[i]->Segments(), f.freed);
      const PieceTexts theirs = ReadPieces(source, out[it->second]->Segments(), g.freed);
      joined.pieces.push_back(theirs.pieces.front());
      joined.whole = theirs.whole != 0 && joined.whole != 0 ? 2 : joined.whole;
      if (JudgeGap(joined, 1, g.end == ChainEnd::kLast, g.freed).refuted) continue;
    }
    fits.back().push_back(it->second);
  }
  const std::vector<JoinDecision> decided = DecideJoins(fits, cut_of);
  std::unordered_map<std::size_t, std::size_t> goes_on;  // chain -> fragment behind it
  for (std::size_t c = 0; c < decided.size(); ++c) {
    if (decided[c].piece != JoinDecision::kApart) goes_on.emplace(cut_of[c], decided[c].piece);
  }
  if (goes_on.empty()) return;
  // Behind a message's own lost last block, another message's tail fits as
  // a continuation does; the length the tree records tells them apart, and
  // where the tree does not list the message, at times its parts do.
  const std::unordered_map<std::uint32_t, std::uint32_t> recorded = TreeLengths(source);
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < out.size(); ++i) {
    MessageCore& m = *out[i];
    if (m.kind != MessageKind::kBlocks && m.kind != MessageKind::kFreedBlocks) continue;
    std::size_t at = i;
    taken.clear();
    // Each fragment is wanted by one chain only, so a message's run of
    // fragments is its own; a ring of fragments cannot reach back to it.
    for (auto it = goes_on.find(at); it != goes_on.end(); it = goes_on.find(at)) {
      if (out[it->second]->joined_into != MessageCore::kNotJoined) break;
      at = it->second;
      m.continuations.push_back(out[at]->head);
      out[at]->joined_into = i;
      taken.push_back(at);
    }
    if (m.continuations.empty()) continue;
    std::vector<PlacedSegment> segments = m.Segments();
    std::size_t keep = taken.size();
    const bool ends = !IsCut(facts[at].end);
    // Every check that could refute the joins runs: the length the tree
    // records where it lists the message, and the text's own structure
    // and line shape, for a deleted message too.
    std::uint32_t tree = 0;
    const auto length = recorded.find(facts[i].head_own);
    if (length != recorded.end()) {
      const std::uint64_t size =
          segments.empty() ? 0 : segments.back().logical_start + segments.back().length;
      if (!LengthAgrees(size, facts[at].freed, !ends, length->second)) keep = 0;
      if (ends && !facts[at].freed && size == length->second) tree = kByTreeLength;
    }
    m.join_evidence.assign(taken.size(), kByPosition);
    if (keep != 0) {
      const PieceTexts pieces = ReadPieces(source, segments, facts[i].freed);
      for (std::size_t g = 1; g < pieces.pieces.size() && g <= keep; ++g) {
        const TextJudgement judged = JudgeGap(pieces, g, ends, facts[at].freed);
        if (judged.refuted) {
          keep = g - 1;
          break;
        }
        m.join_evidence[g - 1] |= judged.evidence;
      }
    }
    if (keep < taken.size()) {
      for (std::size_t k = keep; k < taken.size(); ++k) {
        out[taken[k]]->joined_into = MessageCore::kNotJoined;
      }
      m.continuations.resize(keep);
      m.join_evidence.resize(keep);
      if (keep == 0) continue;
      at = taken[keep - 1];
      segments = m.Segments();
    } else {
      // The whole run adds up to the tree's length: every join in it is
      // the message's.
      for (std::uint32_t& e : m.join_evidence) e |= tree;
    }
    ++*rejoined;
    m.size = segments.empty() ? 0 : segments.back().logical_start + segments.back().length;
    MarkWalkDamage(m, segments, facts[at].freed, IsCut(facts[at].end));
  }
}

// The messages of a .dbx scan: each head's chain, walked as the slot
// interface walks it; a chain whose start is lost is walked as a fragment.
std::vector<std::shared_ptr<MessageCore>> DbxMessages(
    const Source& source, FolderReader& reader, const MessageOffsetList& heads,
    const std::shared_ptr<const DbxBlockIndex>& blocks, bool rejoin, std::size_t* rejoined) {
  std::vector<std::shared_ptr<MessageCore>> out;
  std::vector<ChainFacts> facts;
  out.reserve(heads.size());
  if (rejoin) facts.reserve(heads.size());
  ChainWalk walk;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    auto m = NewMessage(source, i);
    m->blocks = blocks;
    m->head = heads[i];
    int r = WalkChain(reader, heads[i], true, walk, blocks.get());
    bool fragment = false;
    if (r == kNotMessageStart) {
      fragment = true;
      r = WalkChain(reader, heads[i], false, walk, blocks.get());
    }
    if (r != kOk) {
      m->kind = MessageKind::kUnopenable;
      out.push_back(std::move(m));
      if (rejoin) facts.emplace_back();
      continue;
    }
    const bool freed = walk.kind == DbxBlockKind::kFreed;
    m->kind = fragment ? MessageKind::kFragment
              : freed  ? MessageKind::kFreedBlocks
                       : MessageKind::kBlocks;
    const std::vector<PlacedSegment> segments = PlaceSegments(walk.offsets, walk.lengths);
    m->size = segments.empty() ? 0 : segments.back().logical_start + segments.back().length;
    MarkWalkDamage(*m, segments, freed, IsCut(walk.end));
    out.push_back(std::move(m));
    if (rejoin) facts.push_back(FactsOf(walk));
  }
  if (rejoin) Rejoin(source, out, facts, *blocks, rejoined);
  return out;
}

// The zero bytes at a record's end that its header's text size leaves out
// (the record is rounded up to 4 bytes): 0 unless the header says so
// plausibly and the bytes are zeros.
std::uint64_t RecordPadding(const Source& source, std::uint64_t start, std::uint64_t length) {
  if (start < kMbxHeaderSize || length == 0) return 0;
  unsigned char header[kMbxHeaderSize];
  if (source.Read(start - kMbxHeaderSize, header, sizeof header).bytes != sizeof header) return 0;
  const std::uint64_t text = LoadLe32(header + offsetof(mbx_layout::RecordHeader, text_size));
  if (text > length || length - text >= mbx_layout::kRecordAlign) return 0;
  unsigned char tail[mbx_layout::kRecordAlign] = {};
  const auto n = static_cast<std::size_t>(length - text);
  if (n == 0 || source.Read(start + text, tail, n).bytes != n) return 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (tail[k] != 0) return 0;
  }
  return n;
}

// What a record's header says: whether it fits (a record number, a text
// size and the record size that text gives), and where the record ends by
// its size field.
struct RecordFields {
  bool fits = false;
  std::uint64_t declared_end = 0;
};

RecordFields FieldsOf(const Source& source, std::uint64_t start) {
  RecordFields out;
  unsigned char h[kMbxHeaderSize];
  if (start < kMbxHeaderSize) return out;
  const Source::ReadResult r = source.Read(start - kMbxHeaderSize, h, sizeof h);
  if (r.bytes != sizeof h || !r.unreadable.empty()) return out;
  const std::uint64_t number = LoadLe32(h + offsetof(mbx_layout::RecordHeader, number));
  const std::uint64_t record = LoadLe32(h + offsetof(mbx_layout::RecordHeader, record_size));
  const std::uint64_t text = LoadLe32(h + offsetof(mbx_layout::RecordHeader, text_size));
  const std::uint64_t rounded =
      (kMbxHeaderSize + text + mbx_layout::kRecordAlign - 1) & ~(mbx_layout::kRecordAlign - 1);
  out.fits = number != 0 && text != 0 && record == rounded;
  out.declared_end = start - kMbxHeaderSize + record;
  return out;
}

// Which markers are bytes of the text of the record before them: with the
// rejoin, a marker whose header does not fit, lying inside a record whose
// header fits and whose size field reaches past it (a binary attachment
// may hold any byte). Every other marker is a record, and a record ends
// where the next one begins, whatever its size field says.
std::vector<std::size_t> MarkersInText(const Source& source, const MessageOffsetList& starts) {
  std::vector<std::size_t> owner(starts.size(), MessageCore::kNotJoined);
  std::size_t last = MessageCore::kNotJoined;
  RecordFields last_fields;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const RecordFields f = FieldsOf(source, starts[i]);
    if (last != MessageCore::kNotJoined && last_fields.fits && !f.fits &&
        starts[i] - kMbxHeaderSize < last_fields.declared_end) {
      owner[i] = last;
      continue;
    }
    last = i;
    last_fields = f;
  }
  return owner;
}

std::vector<std::shared_ptr<MessageCore>> MbxMessages(const Source& source,
                                                      const MessageOffsetList& starts,
                                                      bool rejoin) {
  std::vector<std::shared_ptr<MessageCore>> out;
  out.reserve(starts.size());
  const std::uint64_t size = source.size();
  const std::vector<std::size_t> owner =
      rejoin ? MarkersInText(source, starts)
             : std::vector<std::size_t>(starts.size(), MessageCore::kNotJoined);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto m = NewMessage(source, i);
    std::uint64_t length = MbxTextSize(starts, i, size);
    m->joined_into = owner[i];
    if (owner[i] == MessageCore::kNotJoined) {
      // The record goes on over the markers in its text, to the next record.
      std::size_t next = i + 1;
      while (next < starts.size() && owner[next] == i) ++next;
      if (next != i + 1) {
        const std::uint64_t end = next < starts.size() ? starts[next] - kMbxHeaderSize : size;
        length = end > starts[i] ? end - starts[i] : 0;
      }
    }
    m->kind = length == 0 ? MessageKind::kEmpty : MessageKind::kRecord;
    if (length != 0) m->record.push_back({starts[i], length, 0});
    m->size = length;
    m->padding = RecordPadding(source, starts[i], length);
    out.push_back(std::move(m));
  }
  return out;
}

FolderKind KindByMagic(const Source& source) {
  unsigned char magic[4] = {0, 0, 0, 0};
  if (source.Read(0, magic, sizeof magic).bytes != sizeof magic) return FolderKind::kAuto;
  if (std::memcmp(magic, dbx_layout::kSignature, 4) == 0) return FolderKind::kDbx;
  if (std::memcmp(magic, mbx_layout::kSignature, 4) == 0) return FolderKind::kMbx;
  return FolderKind::kAuto;
}

std::size_t CountMessages(const std::vector<std::shared_ptr<MessageCore>>& list) {
  std::size_t n = 0;
  for (const auto& m : list) {
    n += m->kind != MessageKind::kFragment && m->kind != MessageKind::kEmpty &&
         m->kind != MessageKind::kUnopenable;
  }
  return n;
}

}  // namespace

Result<Folder> FolderCore::Open(const Source& source, const OpenOptions& options) {
  if (!source) return Status(ErrorCode::kInvalidArgument, "no source");
  auto core = std::make_shared<FolderCore>();
  core->source = source;
  ScanSummary& summary = core->summary;
  summary.source_size = source.size();

  FolderKind kind = options.kind;
  if (kind == FolderKind::kAuto) {
    kind = KindByMagic(source);
    summary.kind_from_magic = kind != FolderKind::kAuto;
  }
  // Without magic both scans may run: the .dbx one first, since .mbx
  // markers are four bytes that any file may hold.
  OptionsProgress progress(options, kind == FolderKind::kAuto ? 2 : 1);
  SourceReader reader(*source.core());
  std::vector<std::shared_ptr<MessageCore>> found;
  try {
    if (kind == FolderKind::kAuto || kind == FolderKind::kDbx) {
      MessageOffsetList heads;
      auto blocks = std::make_shared<DbxBlockIndex>();
      DbxScanOutcome scan = ScanDbx(reader, &progress, kScanRequest, *blocks, heads);
      if (progress.stopped()) return Status(ErrorCode::kCancelled, "the scan was stopped");
      std::size_t rejoined = 0;
      std::vector<std::shared_ptr<MessageCore>> dbx =
          DbxMessages(source, reader, heads, blocks, options.rejoin, &rejoined);
      summary.rejoined = rejoined;
      if (kind == FolderKind::kDbx || CountMessages(dbx) != 0) {
        kind = FolderKind::kDbx;
        found = std::move(dbx);
        summary.scanned = scan.scanned;
        summary.blocks = scan.blocks;
        summary.bound_reached = scan.bound_reached;
      } else if (!dbx.empty()) {
        // Only fragments: kept unless the records say it is an .mbx.
        found = std::move(dbx);
        summary.scanned = scan.scanned;
        summary.blocks = scan.blocks;
        summary.bound_reached = scan.bound_reached;
      }
      progress.NextPass();
    }
    if (kind == FolderKind::kAuto || kind == FolderKind::kMbx) {
      MessageOffsetList starts;
      MbxScanOutcome scan = ScanMbx(reader, &progress, true, kScanRequest, starts);
      if (progress.stopped()) return Status(ErrorCode::kCancelled, "the scan was stopped");
      std::vector<std::shared_ptr<MessageCore>> mbx = MbxMessages(source, starts, options.rejoin);
      if (kind == FolderKind::kMbx || CountMessages(mbx) != 0 || (found.empty() && !mbx.empty())) {
        kind = FolderKind::kMbx;
        found = std::move(mbx);
        summary.scanned = scan.scanned;
        summary.blocks = 0;
        summary.bound_reached = false;
      } else if (!found.empty()) {
        kind = FolderKind::kDbx;
      }
    }
  } catch (const std::bad_alloc&) {
    return Status(ErrorCode::kNoMemory, "not enough memory for the scan");
  }
  if (kind == FolderKind::kAuto) {
    return Status(ErrorCode::kNotAFolder,
                  "no .dbx block chain and no .mbx record found: this is no mail folder");
  }
  summary.kind = kind;
  progress.Finish(summary.source_size);
  core->messages.reserve(found.size());
  for (auto& m : found) {
    if (m->kind == MessageKind::kFragment) {
      ++summary.fragments;
    } else if (m->kind != MessageKind::kEmpty && m->kind != MessageKind::kUnopenable) {
      ++summary.messages;
    }
    core->messages.push_back(MakeMessage(std::move(m)));
  }
  return Folder(std::move(core));
}

}  // namespace detail

Result<Folder> Folder::Open(const Source& source, const OpenOptions& options) {
  return detail::FolderCore::Open(source, options);
}

Result<Folder> Folder::Open(const std::string& path, const OpenOptions& options) {
  Result<Source> source = Source::FromPath(path);
  if (!source.ok()) return source.status();
  return detail::FolderCore::Open(*source, options);
}

static const detail::FolderCore& Core(const std::shared_ptr<const detail::FolderCore>& core) {
  static const detail::FolderCore empty;
  return core ? *core : empty;
}

FolderKind Folder::kind() const { return Core(core_).summary.kind; }
const ScanSummary& Folder::summary() const { return Core(core_).summary; }
const Source& Folder::source() const { return Core(core_).source; }
std::size_t Folder::size() const { return Core(core_).messages.size(); }
const Message& Folder::operator[](std::size_t index) const { return Core(core_).messages.at(index); }
std::vector<Message>::const_iterator Folder::begin() const { return Core(core_).messages.begin(); }
std::vector<Message>::const_iterator Folder::end() const { return Core(core_).messages.end(); }

bool LooksLikeMessageStart(const unsigned char* data) {
  return data != nullptr && StartsLikeMailHeader(data + 4);
}

const char* KindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::kBlocks: return "blocks";
    case MessageKind::kFreedBlocks: return "freed blocks";
    case MessageKind::kRecord: return "record";
    case MessageKind::kFragment: return "fragment";
    case MessageKind::kEmpty: return "empty";
    case MessageKind::kUnopenable: return "unopenable";
  }
  return "unopenable";
}

const char* KindName(FolderKind kind) {
  switch (kind) {
    case FolderKind::kDbx: return "dbx";
    case FolderKind::kMbx: return "mbx";
    case FolderKind::kAuto: return "auto";
  }
  return "auto";
}

std::string EvidenceText(std::uint32_t evidence) {
  static const std::pair<JoinEvidence, const char*> kWords[] = {
      {kByPosition, "position"},
      {kByTreeLength, "tree length"},
      {kByMimeStructure, "MIME structure"},
      {kByEncoding, "encoding"},
  };
  std::string out;
  for (const auto& [bit, word] : kWords) {
    if ((evidence & bit) != 0) out += (out.empty() ? "" : ", ") + std::string(word);
  }
  return out;
}

const char* CauseName(DamageCause cause) {
  switch (cause) {
    case DamageCause::kUnreadable: return "unreadable";
    case DamageCause::kOverwritten: return "overwritten";
    case DamageCause::kCut: return "cut";
    case DamageCause::kUnknownLength: return "unknown length";
    case DamageCause::kBeyondEnd: return "beyond end";
    case DamageCause::kZeros: return "zeros";
    case DamageCause::kRejoined: return "rejoined";
    case DamageCause::kUnproven:
      return "unproven";
  }
  return "zeros";
}

}  // namespace tabrix
