#include "dbx/dbx_folder.h"

#include <new>

#include "reader/read_ahead.h"

namespace tabrix {

int CDbxFolder::Scan() {
  if (!file().Seek(0)) return kCannotSeek;
  FolderProgress progress(this);
  // The index lives for the scan only: a message's chain is walked again
  // from the file when it is opened.
  DbxBlockIndex index;
  return ScanDbx(file(), &progress, kReadRequest, index, mutable_offsets()).result;
}

int CDbxFolder::Walk(std::uint32_t index, ChainWalk& walk) {
  // The headers of one open are read ahead; nothing outlives the call.
  ReadAhead ahead(file());
  return WalkChain(ahead, offsets()[index], true, walk);
}

int CDbxFolder::AssembleChain(std::uint32_t index, std::uint32_t*& lengths,
                              std::uint32_t*& offsets, std::uint32_t& count) {
  ChainWalk walk;
  int r = Walk(index, walk);
  if (r != kOk) return r;
  auto n = static_cast<std::uint32_t>(walk.offsets.size());
  lengths = new (std::nothrow) std::uint32_t[n];
  if (lengths == nullptr) return kNoMemory;
  offsets = new (std::nothrow) std::uint32_t[n];
  if (offsets == nullptr) {
    delete[] lengths;
    lengths = nullptr;
    return kNoMemory;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    lengths[i] = walk.lengths[i];
    offsets[i] = static_cast<std::uint32_t>(walk.offsets[i]);
  }
  count = n;
  return kOk;
}

int CDbxFolder::FindPieces(std::uint32_t index, MessagePieces& pieces) {
  ChainWalk walk;
  int r = Walk(index, walk);
  // Every failure of the walk means there is no message to build.
  if (r != kOk) return kNoSuchMessage;
  pieces.offsets.assign(walk.offsets.begin(), walk.offsets.end());
  pieces.lengths = std::move(walk.lengths);
  pieces.fixed_block = walk.kind == DbxBlockKind::kFreed;
  return kOk;
}

}  // namespace tabrix
