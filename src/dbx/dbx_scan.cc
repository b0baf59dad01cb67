#include <cstring>
#include <iterator>
#include <memory>

#include "dbx/block_index.h"
#include "dbx/dbx_block.h"
#include "dbx/dbx_folder.h"
#include "dbx/window_search.h"

namespace tabrix {
namespace {

// Rebases a header found at `actual` that records itself at `own`: the whole
// chain is assumed shifted by the same amount (a carved copy).
DbxBlockRecord MakeRecord(std::uint32_t actual, const DbxBlockHeader& h) {
  DbxBlockRecord r;
  r.position = actual;
  r.block_size = h.block_size;
  r.data_length = h.data_length;
  r.next = h.next_offset == 0 ? 0 : h.next_offset + (actual - h.own_offset);
  return r;
}

void ExamineWindow(const unsigned char* buffer, std::uint32_t count, std::uint32_t pos,
                   DbxBlockIndex::Map& map) {
  if (count <= 16) return;
  ForEachHeaderCandidate(buffer, count - 16, [&](std::uint32_t i) {
    const unsigned char* p = buffer + i;
    std::uint32_t block_size = LoadLe32(p + 4);
    if (ScanKind(block_size, LoadLe32(p + 8)) == DbxBlockKind::kNone) return;
    std::uint32_t actual = pos + i;
    // Positions arrive in ascending order: the end is the right hint.
    map.insert_or_assign(map.end(), actual, MakeRecord(actual, LoadHeader(p)));
  });
}

void LinkBlocks(DbxBlockIndex::Map& map) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    std::uint32_t next = it->second.next;
    if (next == 0) continue;
    // Intact chains name the neighbouring block: try it before searching.
    auto target = std::next(it);
    if (target == map.end() || target->first != next) {
      target = map.lower_bound(next);
      if (target == map.end() || target->first != next) {
        target = map.emplace_hint(target, next, DbxBlockRecord{});
      }
    }
    target->second.has_predecessor = true;
  }
}

}  // namespace

int CDbxFolder::Load() {
  if (!platform::SeekTo(file(), 0)) return kCannotSeek;
  const std::uint32_t size = platform::ClampedFileSize(file());
  int result = kOk;

  DbxBlockIndex index;
  {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kWindowSize]);
    std::uint64_t pos = 0;
    while (pos < size) {
      if (!ReportProgress(pos, size)) {
        result = kAbandoned;
        break;
      }
      std::memset(buffer.get(), 0, kWindowSize);
      std::uint32_t count = 0;
      TolerantRead(buffer.get(), kWindowSize, &count);
      // A file that grew under us is scanned up to the size taken at the start.
      if (count > size - pos) count = static_cast<std::uint32_t>(size - pos);
      // The file shrank under us: nothing more to read.
      if (count == 0) break;
      ExamineWindow(buffer.get(), count, static_cast<std::uint32_t>(pos), index.map());
      if (count == kWindowSize) {
        // Windows overlap by 16 bytes so that no header is cut in two.
        platform::SeekTo(file(), static_cast<std::uint32_t>(pos + kWindowAdvance));
        count = kWindowAdvance;
      }
      pos += count;
    }
  }

  LinkBlocks(index.map());
  for (const auto& entry : index.map()) {
    if (!entry.second.has_predecessor) mutable_offsets().Append(entry.first);
  }
  return result;
}

}  // namespace tabrix
