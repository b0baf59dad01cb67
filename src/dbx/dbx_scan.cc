#include "dbx/dbx_scan.h"

#include <new>

#include "dbx/block_index.h"
#include "dbx/dbx_block.h"
#include "dbx/dbx_chain.h"
#include "dbx/header_probes.h"
#include "dbx/window_search.h"
#include "reader/sequential_reader.h"
#include "tabrix/tabrix.h"

namespace tabrix {
namespace {

// Whether the last block indexed names the block at `at` as its next, as
// the link pass will find (its next offset rebased by where it was found).
bool NamedByLast(const DbxBlockIndex& index, std::uint64_t limit, std::uint64_t at) {
  if (index.size() == 0) return false;
  const std::size_t last = index.size() - 1;
  if (index.next(last) == 0) return false;
  return RebasePosition(limit, index.next(last) + (index.position(last) - index.own(last))) == at;
}

// Adds the window's headers; false once the bound stops it.
bool ExamineWindow(const unsigned char* buffer, std::uint32_t count, std::uint64_t pos,
                   std::uint64_t bound, std::uint64_t limit, DbxBlockIndex& index) {
  if (count <= 16) return true;
  std::uint16_t candidates[kDbxWindowSize];
  const std::uint32_t n = FindHeaderCandidates(buffer, count - 16, candidates);
  for (std::uint32_t k = 0; k < n; ++k) {
    const unsigned char* p = buffer + candidates[k];
    const DbxBlockKind kind = ScanKind(LoadLe32(p + kAreaSizeAt), LoadLe32(p + kUsedAt));
    if (kind == DbxBlockKind::kNone) continue;
    const std::uint64_t at = pos + candidates[k];
    // A header at the last indexed position is replaced, not added.
    if (index.size() >= bound && index.position(index.size() - 1) != at) return false;
    // A block that may be a chain's head (the block before it does not name
    // it, as in an intact chain) gets its text start tested here, while its
    // bytes are in the window: the walk from the index then reads no head.
    DbxStartProbe start = DbxStartProbe::kUnknown;
    if (candidates[k] + kStartProbeEnd <= count && !NamedByLast(index, limit, at)) {
      const unsigned char* text = p + kDbxHeaderSize + 4;
      start = MayStartLikeMailHeader(text[0]) && StartsLikeMailHeader(text)
                  ? DbxStartProbe::kStart
                  : DbxStartProbe::kNoStart;
    }
    index.Add(at, LoadLe32(p + kSelfAt), LoadLe32(p + kNextAt),
              static_cast<std::uint16_t>(LoadLe32(p + kUsedAt)), kind == DbxBlockKind::kFreed,
              false, start);
  }
  return true;
}

// Marks every block that another block names as its next. A next offset
// that names no block found is a dangling link: it makes nothing a head and
// no head of anything, so it needs no entry of its own.
void LinkBlocks(const FolderReader& file, DbxBlockIndex& index) {
  const std::size_t n = index.size();
  const std::uint64_t limit = file.Limit();
  for (std::size_t i = 0; i < n; ++i) {
    if (index.next(i) == 0) continue;
    // The whole chain is assumed shifted by the same amount as this block
    // (a carved copy): its next offset rebased by where it was found.
    const std::uint64_t next =
        RebasePosition(limit, index.next(i) + (index.position(i) - index.own(i)));
    if (next == 0) continue;
    // Intact chains name the neighbouring block, and a block that names
    // itself (forged bytes) needs no search either: try those first.
    std::size_t target = i + 1 < n && index.position(i + 1) == next ? i + 1
                         : index.position(i) == next                ? i
                                                                    : index.Find(next);
    if (target != DbxBlockIndex::kNotFound) index.MarkPredecessor(target);
  }
}

}  // namespace

DbxScanOutcome ScanDbx(FolderReader& file, ScanProgress* progress, std::uint32_t request,
                       DbxBlockIndex& index, MessageOffsetList& heads) {
  DbxScanOutcome out;
  const std::uint64_t size = file.Size();
  const std::uint64_t bound = DbxIndexBound(size);
  const std::uint64_t limit = file.Limit();
  {
    SequentialReader reader(file, 0, request, kDbxWindowSize);
    if (!reader.ok()) throw std::bad_alloc();
    std::uint64_t pos = 0;
    while (pos < size) {
      if (progress != nullptr && !progress->Report(pos, size)) {
        out.result = kAbandoned;
        break;
      }
      // Windows overlap by 16 bytes so that no header is cut in two; the
      // overlap is examined in place again, not read again.
      const unsigned char* window = nullptr;
      std::uint32_t count = 0;
      reader.Window(pos, kDbxWindowSize, &window, &count);
      // A file that grew under us is scanned up to the size taken at the start.
      if (count > size - pos) count = static_cast<std::uint32_t>(size - pos);
      // The file shrank under us: nothing more to read.
      if (count == 0) break;
      if (!out.bound_reached && !ExamineWindow(window, count, pos, bound, limit, index)) {
        out.bound_reached = true;
      }
      pos += count == kDbxWindowSize ? kDbxWindowAdvance : count;
      out.scanned = pos + (count == kDbxWindowSize ? 16 : 0);
    }
  }
  if (out.scanned > size) out.scanned = size;

  LinkBlocks(file, index);
  out.blocks = index.size();
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (!index.has_predecessor(i)) heads.Append(index.position(i));
  }
  return out;
}

}  // namespace tabrix
