#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "dbx/dbx_block.h"
#include "dbx/dbx_folder.h"
#include "dbx/header_probes.h"

namespace tabrix {
namespace {

struct ChainSegment {
  std::uint32_t file_offset;
  std::uint32_t length;
};

// The blocks a walk has taken. Chains mostly run forwards, so a block past
// every one taken so far is new without a search; only a chain that has
// turned back needs the ordered set.
class VisitedBlocks {
 public:
  bool empty() const { return count_ == 0; }
  // False when the block was taken before.
  bool Insert(std::uint32_t offset) {
    if (ordered_.empty()) {
      if (count_ == 0 || offset > last_) {
        ascending_.push_back(offset);
        last_ = offset;
        ++count_;
        return true;
      }
      ordered_.insert(ascending_.begin(), ascending_.end());
    }
    if (!ordered_.insert(offset).second) return false;
    ++count_;
    return true;
  }

 private:
  std::vector<std::uint32_t> ascending_;
  std::set<std::uint32_t> ordered_;
  std::uint32_t last_ = 0;
  std::size_t count_ = 0;
};

// The walk's test: unlike the scan's, a counted block may use 0 bytes.
DbxBlockKind ChainKind(const DbxBlockHeader& h) {
  if (h.block_size == kCountedBlockSize && h.data_length <= 512) return DbxBlockKind::kCounted;
  if (h.block_size == kFixedBlockSize && h.data_length == kFixedDataLength) {
    return DbxBlockKind::kFixed;
  }
  return DbxBlockKind::kNone;
}

}  // namespace

int CDbxFolder::AssembleChain(std::uint32_t index, std::uint32_t*& lengths, std::uint32_t*& offsets,
                              std::uint32_t& count) {
  std::uint32_t pos = FolderBase::offsets()[index];
  DbxBlockKind chain_kind = DbxBlockKind::kNone;
  std::uint32_t delta = 0;
  std::vector<ChainSegment> accepted;
  VisitedBlocks visited;
  unsigned char buffer[24];
  std::memset(buffer, 0, sizeof buffer);

  bool positioned = file().Seek(pos);
  while (positioned) {
    std::uint32_t got = 0;
    TolerantRead(buffer, sizeof buffer, &got);
    DbxBlockHeader h = LoadHeader(buffer);
    DbxBlockKind kind = ChainKind(h);
    if (kind == DbxBlockKind::kNone) {
      if (visited.empty()) return kNotMessageStart;
      break;
    }
    if (chain_kind != DbxBlockKind::kNone && kind != chain_kind) break;
    chain_kind = kind;
    std::uint32_t length = kind == DbxBlockKind::kCounted ? h.data_length : kFixedSegmentLength;
    if (visited.empty()) {
      if (!LooksLikeMessageStart(buffer + kDbxHeaderSize + 4)) return kNotMessageStart;
      delta = pos - h.own_offset;
    }
    // A header in the last 16 bytes of the addressable range has its data
    // past it: as unreachable as a position that cannot be set.
    if (pos > 0xFFFFFFFFu - kDbxHeaderSize) {
      if (visited.empty()) return kCannotSeek;
      break;
    }
    std::uint32_t data_offset = pos + kDbxHeaderSize;
    if (!visited.Insert(data_offset)) break;  // a loop: stop before repeating
    accepted.push_back({data_offset, length});
    if (h.next_offset == 0) break;
    pos = h.next_offset + delta;
    if (pos == 0) break;
    std::memset(buffer, 0, sizeof buffer);
    positioned = file().Seek(pos);
  }
  if (accepted.empty()) return kCannotSeek;

  auto n = static_cast<std::uint32_t>(accepted.size());
  lengths = new (std::nothrow) std::uint32_t[n];
  if (lengths == nullptr) return kNoMemory;
  offsets = new (std::nothrow) std::uint32_t[n];
  if (offsets == nullptr) {
    delete[] lengths;
    lengths = nullptr;
    return kNoMemory;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    lengths[i] = accepted[i].length;
    offsets[i] = accepted[i].file_offset;
  }
  count = n;
  return kOk;
}

bool CDbxFolder::IsFixedBlockMessage(std::uint32_t index) {
  if (!file().Seek(FolderBase::offsets()[index])) return false;
  unsigned char buffer[16];
  std::memset(buffer, 0, sizeof buffer);
  std::uint32_t got = 0;
  TolerantRead(buffer, sizeof buffer, &got);
  return LoadLe32(buffer + 4) != kCountedBlockSize;
}

int CDbxFolder::FindPieces(std::uint32_t index, MessagePieces& pieces) {
  std::uint32_t* lengths = nullptr;
  std::uint32_t* file_offsets = nullptr;
  std::uint32_t count = 0;
  int r = AssembleChain(index, lengths, file_offsets, count);
  // Out of memory is said as such; every other failure of the walk means
  // there is no message to build.
  if (r == kNoMemory) return kNoMemory;
  if (r != kOk) return kNoSuchMessage;
  std::unique_ptr<std::uint32_t[]> own_lengths(lengths), own_offsets(file_offsets);
  pieces.offsets.assign(file_offsets, file_offsets + count);
  pieces.lengths.assign(lengths, lengths + count);
  pieces.fixed_block = IsFixedBlockMessage(index);
  return kOk;
}

}  // namespace tabrix
