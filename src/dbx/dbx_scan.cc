#include <cstring>
#include <memory>
#include <new>

#include "dbx/block_index.h"
#include "dbx/dbx_block.h"
#include "dbx/dbx_folder.h"
#include "dbx/window_search.h"
#include "folder/sequential_reader.h"

namespace tabrix {
namespace {

// Rebases a header found at `actual` that records itself at `own`: the whole
// chain is assumed shifted by the same amount (a carved copy).
DbxBlockRecord MakeRecord(std::uint32_t actual, const DbxBlockHeader& h) {
  DbxBlockRecord r;
  r.position = actual;
  r.next = h.next_offset == 0 ? 0 : h.next_offset + (actual - h.own_offset);
  return r;
}

void ExamineWindow(const unsigned char* buffer, std::uint32_t count, std::uint32_t pos,
                   DbxBlockIndex& index) {
  if (count <= 16) return;
  std::uint16_t candidates[CDbxFolder::kWindowSize];
  const std::uint32_t n = FindHeaderCandidates(buffer, count - 16, candidates);
  for (std::uint32_t k = 0; k < n; ++k) {
    const unsigned char* p = buffer + candidates[k];
    if (ScanKind(LoadLe32(p + 4), LoadLe32(p + 8)) == DbxBlockKind::kNone) continue;
    // Positions arrive in ascending order.
    index.Add(MakeRecord(pos + candidates[k], LoadHeader(p)));
  }
}

// Marks every block that another block names as its next. A next offset
// that names no block found is a dangling link: it makes nothing a head and
// no head of anything, so it needs no entry of its own.
void LinkBlocks(DbxBlockIndex& index) {
  const std::size_t n = index.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t next = index.at(i).next;
    if (next == 0) continue;
    // Intact chains name the neighbouring block: try it before searching.
    std::size_t target = i + 1 < n && index.at(i + 1).position == next ? i + 1 : index.Find(next);
    if (target != DbxBlockIndex::kNotFound) index.at(target).has_predecessor = true;
  }
}

}  // namespace

int CDbxFolder::Scan() {
  if (!file().Seek(0)) return kCannotSeek;
  const std::uint32_t size = file().Size();
  int result = kOk;

  DbxBlockIndex index;
  {
    SequentialReader reader(file(), 0, kReadRequest, kWindowSize);
    if (!reader.ok()) throw std::bad_alloc();
    std::uint64_t pos = 0;
    while (pos < size) {
      if (!ReportProgress(pos, size)) {
        result = kAbandoned;
        break;
      }
      // Windows overlap by 16 bytes so that no header is cut in two; the
      // overlap is examined in place again, not read again.
      const unsigned char* window = nullptr;
      std::uint32_t count = 0;
      reader.Window(pos, kWindowSize, &window, &count);
      // A file that grew under us is scanned up to the size taken at the start.
      if (count > size - pos) count = static_cast<std::uint32_t>(size - pos);
      // The file shrank under us: nothing more to read.
      if (count == 0) break;
      ExamineWindow(window, count, static_cast<std::uint32_t>(pos), index);
      pos += count == kWindowSize ? kWindowAdvance : count;
    }
  }

  LinkBlocks(index);
  for (std::size_t i = 0; i < index.size(); ++i) {
    const DbxBlockRecord& r = index.at(i);
    if (!r.has_predecessor) mutable_offsets().Append(r.position);
  }
  return result;
}

}  // namespace tabrix
