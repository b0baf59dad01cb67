#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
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

// The chains of a .dbx scan, walked again from the index as the rejoin asks
// for them: nothing is kept of each but its head and kind.
struct DbxChains {
  const Source& source;
  FolderReader& reader;
  const MessageOffsetList& heads;
  const std::vector<std::uint8_t>& kinds;
  const std::shared_ptr<const DbxBlockIndex>& blocks;

  static constexpr std::size_t kNone = ~std::size_t{0};
  MessageKind kind(std::size_t i) const { return static_cast<MessageKind>(kinds[i]); }
  ChainFacts Facts(std::size_t i, ChainWalk& walk) const {
    if (WalkChain(reader, heads[i], false, walk, blocks.get()) != kOk) return {};
    return FactsOf(walk);
  }
  // The chain whose head lies at `position` (heads are in ascending order).
  std::size_t HeadAt(std::uint64_t position) const {
    const std::size_t k = heads.LowerBound(position);
    return k < heads.size() && heads[k] == position ? k : kNone;
  }
};

// The rejoin: every chain that stops at a lost block (messages and
// fragments alike, so that a fragment cut again goes on too) against the
// fragments the shared rule lets follow it; a message then takes on the
// fragments it leads to, each at most once. What it made goes to `core`.
void Rejoin(const DbxChains& chains, FolderCore& core) {
  const std::size_t n = chains.heads.size();
  ChainWalk walk;
  // A chain's own segments, without what the rejoin gives it.
  const auto segments_of = [&](std::size_t i) {
    MessageCore m;
    m.source = chains.source.core();
    m.blocks = chains.blocks;
    m.head = chains.heads[i];
    return m.Segments();
  };
  // Only the cut chains that some fragment fits: the others stay apart
  // whatever the rest is.
  std::vector<std::size_t> cut_of;  // the chain each cut is
  std::vector<std::vector<std::size_t>> fits;
  for (std::size_t i = 0; i < n; ++i) {
    const MessageKind kind = chains.kind(i);
    if (kind != MessageKind::kBlocks && kind != MessageKind::kFreedBlocks &&
        kind != MessageKind::kFragment) {
      continue;
    }
    const ChainFacts f = chains.Facts(i, walk);
    if (f.end != ChainEnd::kMissing) continue;
    ChainCut cut;
    cut.last_own = f.last_own;
    cut.next = static_cast<std::uint32_t>(f.end_position - f.delta);
    cut.last_used = f.last_used;
    cut.freed = f.freed;
    cut.lost_place_empty = NothingAt(*chains.blocks, f.end_position);
    const std::uint32_t want = OwnBehindLostBlock(cut);
    if (want == 0) continue;
    // The piece must lie as far from its own offsets as the chain does.
    const std::size_t j = chains.HeadAt(f.delta + want);
    if (j == DbxChains::kNone || chains.kind(j) != MessageKind::kFragment) continue;
    cut.lost_ends_in_zeros = BlockEndsInZeros(chains.source, f.end_position);
    const ChainFacts g = chains.Facts(j, walk);
    if (g.delta != f.delta) continue;
    const PieceHead head{g.head_own, g.head_next, g.freed, false};
    if (!WhyNoJoin(cut, head, JoinWay::kBehindLostBlock).empty()) continue;
    // A message's own text refutes what another message's piece would
    // make of it, before the pieces are shared out: where two chains want
    // one piece, the text may leave it to one of them.
    if (kind != MessageKind::kFragment) {
      PieceTexts joined = ReadPieces(chains.source, segments_of(i), f.freed);
      const PieceTexts theirs = ReadPieces(chains.source, segments_of(j), g.freed);
      joined.pieces.push_back(theirs.pieces.front());
      joined.whole = theirs.whole != 0 && joined.whole != 0 ? 2 : joined.whole;
      if (JudgeGap(joined, 1, g.end == ChainEnd::kLast, g.freed).refuted) continue;
    }
    cut_of.push_back(i);
    fits.push_back({j});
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
  const std::unordered_map<std::uint32_t, std::uint32_t> recorded = TreeLengths(chains.source);
  std::unordered_map<std::size_t, std::size_t>& joined = core.joined_into;
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < n; ++i) {
    const MessageKind kind = chains.kind(i);
    if (kind != MessageKind::kBlocks && kind != MessageKind::kFreedBlocks) continue;
    if (goes_on.count(i) == 0) continue;
    std::size_t at = i;
    taken.clear();
    MessageCore m;
    m.source = chains.source.core();
    m.blocks = chains.blocks;
    m.head = chains.heads[i];
    // Each fragment is wanted by one chain only, so a message's run of
    // fragments is its own; a ring of fragments cannot reach back to it.
    for (auto it = goes_on.find(at); it != goes_on.end(); it = goes_on.find(at)) {
      if (joined.count(it->second) != 0) break;
      at = it->second;
      m.continuations.push_back(chains.heads[at]);
      joined.emplace(at, i);
      taken.push_back(at);
    }
    if (m.continuations.empty()) continue;
    const std::vector<PlacedSegment> segments = m.Segments();
    std::size_t keep = taken.size();
    const ChainFacts own = chains.Facts(i, walk);
    const ChainFacts last = chains.Facts(at, walk);
    const bool ends = !IsCut(last.end);
    // Every check that could refute the joins runs: the length the tree
    // records where it lists the message, and the text's own structure
    // and line shape, for a deleted message too.
    std::uint32_t tree = 0;
    const auto length = recorded.find(own.head_own);
    if (length != recorded.end()) {
      const std::uint64_t size =
          segments.empty() ? 0 : segments.back().logical_start + segments.back().length;
      if (!LengthAgrees(size, last.freed, !ends, length->second)) keep = 0;
      if (ends && !last.freed && size == length->second) tree = kByTreeLength;
    }
    m.join_evidence.assign(taken.size(), kByPosition);
    if (keep != 0) {
      const PieceTexts pieces = ReadPieces(chains.source, segments, own.freed);
      for (std::size_t g = 1; g < pieces.pieces.size() && g <= keep; ++g) {
        const TextJudgement judged = JudgeGap(pieces, g, ends, last.freed);
        if (judged.refuted) {
          keep = g - 1;
          break;
        }
        m.join_evidence[g - 1] |= judged.evidence;
      }
    }
    if (keep < taken.size()) {
      for (std::size_t k = keep; k < taken.size(); ++k) joined.erase(taken[k]);
      m.continuations.resize(keep);
      m.join_evidence.resize(keep);
      if (keep == 0) continue;
    } else {
      // The whole run adds up to the tree's length: every join in it is
      // the message's.
      for (std::uint32_t& e : m.join_evidence) e |= tree;
    }
    ++core.summary.rejoined;
    core.continuations.emplace(
        i, FolderCore::Joined{std::move(m.continuations), std::move(m.join_evidence)});
  }
}

// Each head's kind: its chain walked as the slot interface walks it; a
// chain whose start is lost is walked as a fragment.
std::vector<std::uint8_t> DbxKinds(FolderReader& reader, const MessageOffsetList& heads,
                                   const DbxBlockIndex& blocks) {
  std::vector<std::uint8_t> kinds;
  kinds.reserve(heads.size());
  ChainWalk walk;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    int r = WalkChain(reader, heads[i], true, walk, &blocks);
    bool fragment = false;
    if (r == kNotMessageStart) {
      fragment = true;
      r = WalkChain(reader, heads[i], false, walk, &blocks);
    }
    const MessageKind kind = r != kOk                            ? MessageKind::kUnopenable
                             : fragment                          ? MessageKind::kFragment
                             : walk.kind == DbxBlockKind::kFreed ? MessageKind::kFreedBlocks
                                                                 : MessageKind::kBlocks;
    kinds.push_back(static_cast<std::uint8_t>(kind));
  }
  return kinds;
}

struct Counts {
  std::size_t messages = 0;  // not fragments, not empty records, not unopenable
  std::size_t fragments = 0;
};

Counts CountDbx(const std::vector<std::uint8_t>& kinds) {
  Counts c;
  for (std::uint8_t k : kinds) {
    const auto kind = static_cast<MessageKind>(k);
    c.fragments += kind == MessageKind::kFragment;
    c.messages += kind == MessageKind::kBlocks || kind == MessageKind::kFreedBlocks;
  }
  return c;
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
std::vector<FolderCore::MarkerRun> MarkersInText(const Source& source,
                                                 const MessageOffsetList& starts) {
  std::vector<FolderCore::MarkerRun> runs;
  std::size_t last = MessageCore::kNotJoined;
  RecordFields last_fields;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const RecordFields f = FieldsOf(source, starts[i]);
    if (last != MessageCore::kNotJoined && last_fields.fits && !f.fits &&
        starts[i] - kMbxHeaderSize < last_fields.declared_end) {
      // In the text of `last`: the markers since it are, too.
      if (!runs.empty() && runs.back().end == i) {
        ++runs.back().end;
      } else {
        runs.push_back({i, i + 1});
      }
      continue;
    }
    last = i;
    last_fields = f;
  }
  return runs;
}

// The run of markers in the text of record `index`, or null.
const FolderCore::MarkerRun* RunAfter(const std::vector<FolderCore::MarkerRun>& in_text,
                                      std::size_t index) {
  const auto it = std::lower_bound(
      in_text.begin(), in_text.end(), index + 1,
      [](const FolderCore::MarkerRun& r, std::size_t at) { return r.first < at; });
  return it != in_text.end() && it->first == index + 1 ? &*it : nullptr;
}

// Record `index`'s text size: to the next marker that is a record, so over
// the markers in its text.
std::uint64_t MbxRecordSize(const MessageOffsetList& starts, std::size_t index, std::uint64_t size,
                            const std::vector<FolderCore::MarkerRun>& in_text) {
  const FolderCore::MarkerRun* run = in_text.empty() ? nullptr : RunAfter(in_text, index);
  if (run == nullptr) return MbxTextSize(starts, index, size);
  const std::uint64_t end = run->end < starts.size() ? starts[run->end] - kMbxHeaderSize : size;
  return end > starts[index] ? end - starts[index] : 0;
}

Counts CountMbx(const MessageOffsetList& starts, std::uint64_t size,
                const std::vector<FolderCore::MarkerRun>& in_text) {
  Counts c;
  auto run = in_text.begin();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    while (run != in_text.end() && run->end <= i) ++run;
    const bool inside = run != in_text.end() && run->first <= i;
    c.messages += !inside && MbxRecordSize(starts, i, size, in_text) != 0;
  }
  return c;
}

FolderKind KindByMagic(const Source& source) {
  unsigned char magic[4] = {0, 0, 0, 0};
  if (source.Read(0, magic, sizeof magic).bytes != sizeof magic) return FolderKind::kAuto;
  if (std::memcmp(magic, dbx_layout::kSignature, 4) == 0) return FolderKind::kDbx;
  if (std::memcmp(magic, mbx_layout::kSignature, 4) == 0) return FolderKind::kMbx;
  return FolderKind::kAuto;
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
  Counts counts;
  try {
    if (kind == FolderKind::kAuto || kind == FolderKind::kDbx) {
      MessageOffsetList heads;
      auto blocks = std::make_shared<DbxBlockIndex>();
      DbxScanOutcome scan = ScanDbx(reader, &progress, kScanRequest, *blocks, heads);
      if (progress.stopped()) return Status(ErrorCode::kCancelled, "the scan was stopped");
      std::vector<std::uint8_t> kinds = DbxKinds(reader, heads, *blocks);
      const Counts dbx = CountDbx(kinds);
      // Only fragments: kept unless the records say it is an .mbx.
      if (kind == FolderKind::kDbx || dbx.messages != 0 || !kinds.empty()) {
        if (kind == FolderKind::kDbx || dbx.messages != 0) kind = FolderKind::kDbx;
        core->starts = std::move(heads);
        core->kinds = std::move(kinds);
        core->blocks = std::move(blocks);
        counts = dbx;
        summary.scanned = scan.scanned;
        summary.blocks = scan.blocks;
        summary.bound_reached = scan.bound_reached;
        // Fragments alone give no message to go on.
        if (options.rejoin && dbx.messages != 0) {
          const std::shared_ptr<const DbxBlockIndex> index = core->blocks;
          Rejoin(DbxChains{source, reader, core->starts, core->kinds, index}, *core);
        }
      }
      progress.NextPass();
    }
    if (kind == FolderKind::kAuto || kind == FolderKind::kMbx) {
      MessageOffsetList starts;
      MbxScanOutcome scan = ScanMbx(reader, &progress, true, kScanRequest, starts);
      if (progress.stopped()) return Status(ErrorCode::kCancelled, "the scan was stopped");
      // With the rejoin, the markers in a message's text are no records.
      std::vector<FolderCore::MarkerRun> in_text;
      if (options.rejoin) in_text = MarkersInText(source, starts);
      const Counts mbx = CountMbx(starts, summary.source_size, in_text);
      if (kind == FolderKind::kMbx || mbx.messages != 0 ||
          (core->starts.size() == 0 && starts.size() != 0)) {
        kind = FolderKind::kMbx;
        core->starts = std::move(starts);
        core->kinds.clear();
        core->blocks.reset();
        core->continuations.clear();
        core->joined_into.clear();
        core->in_text = std::move(in_text);
        counts = mbx;
        summary.scanned = scan.scanned;
        summary.blocks = 0;
        summary.bound_reached = false;
        summary.rejoined = 0;
      } else if (core->starts.size() != 0) {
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
  summary.messages = counts.messages;
  summary.fragments = counts.fragments;
  progress.Finish(summary.source_size);
  return Folder(std::move(core));
}

std::size_t FolderCore::OwnerOf(std::size_t i) const {
  const auto it = std::upper_bound(in_text.begin(), in_text.end(), i,
                                   [](std::size_t at, const MarkerRun& r) { return at < r.first; });
  if (it == in_text.begin()) return MessageCore::kNotJoined;
  const MarkerRun& run = *(it - 1);
  return i < run.end ? run.first - 1 : MessageCore::kNotJoined;
}

Message FolderCore::At(std::size_t index) const {
  auto m = std::make_shared<MessageCore>();
  m->source = source.core();
  m->index = index;
  if (summary.kind == FolderKind::kMbx) {
    const std::uint64_t length = MbxRecordSize(starts, index, summary.source_size, in_text);
    m->kind = length == 0 ? MessageKind::kEmpty : MessageKind::kRecord;
    if (length != 0) m->record.push_back({starts[index], length, 0});
    m->size = length;
    m->joined_into = OwnerOf(index);
    return MakeMessage(std::move(m));
  }
  m->kind = static_cast<MessageKind>(kinds[index]);
  m->blocks = blocks;
  m->head = starts[index];
  if (const auto it = continuations.find(index); it != continuations.end()) {
    m->continuations = it->second.heads;
    m->join_evidence = it->second.evidence;
  }
  if (const auto it = joined_into.find(index); it != joined_into.end()) m->joined_into = it->second;
  if (m->kind != MessageKind::kUnopenable) {
    // Its size and the marks its walk knows, from the index: the walk reads
    // nothing of the file where the scan saw the blocks.
    ChainWalk last;
    const std::vector<PlacedSegment> segments = m->Walk(&last);
    MarkWalkDamage(*m, segments, last.kind == DbxBlockKind::kFreed, IsCut(last.end));
  }
  return MakeMessage(std::move(m));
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
std::size_t Folder::size() const { return Core(core_).size(); }
Message Folder::operator[](std::size_t index) const {
  const detail::FolderCore& core = Core(core_);
  if (index >= core.size()) throw std::out_of_range("message index out of range");
  return core.At(index);
}
MessageKind Folder::kind_of(std::size_t index) const {
  const detail::FolderCore& core = Core(core_);
  if (index >= core.size()) throw std::out_of_range("message index out of range");
  if (core.summary.kind == FolderKind::kMbx) {
    return detail::MbxRecordSize(core.starts, index, core.summary.source_size, core.in_text) == 0
               ? MessageKind::kEmpty
               : MessageKind::kRecord;
  }
  return static_cast<MessageKind>(core.kinds[index]);
}
std::size_t Folder::rejoined_into(std::size_t index) const {
  const detail::FolderCore& core = Core(core_);
  if (index >= core.size()) throw std::out_of_range("message index out of range");
  if (core.summary.kind == FolderKind::kMbx) return core.OwnerOf(index);
  const auto it = core.joined_into.find(index);
  return it == core.joined_into.end() ? Message::kNotRejoined : it->second;
}
Folder::const_iterator Folder::begin() const { return const_iterator(this, 0); }
Folder::const_iterator Folder::end() const { return const_iterator(this, size()); }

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
