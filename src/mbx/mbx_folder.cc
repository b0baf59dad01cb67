/*
 * Finds the message starts by one scan from the file's beginning, then derives each size from the
 * next start or the file's end.
 */
#include "mbx/mbx_folder.h"

namespace tabrix {

int CMbxFolder::Scan() {
  if (!file().Seek(0)) return kCannotSeek;
  FolderProgress progress(this);
  return ScanMbx(file(), &progress, false, kReadRequest, mutable_offsets()).result;
}

void CMbxFolder::GetMessageSize(std::uint32_t index, std::uint32_t& size) {
  if (index >= offsets().size()) return;
  size = static_cast<std::uint32_t>(MbxTextSize(offsets(), index, file().Size()));
}

int CMbxFolder::FindPieces(std::uint32_t index, MessagePieces& pieces) {
  std::uint32_t size = 0;
  // OpenMessage has checked the index, so size is written here.
  GetMessageSize(index, size);
  pieces.offsets.assign(1, static_cast<std::uint32_t>(offsets()[index]));
  pieces.lengths.assign(1, size);
  pieces.fixed_block = false;
  return kOk;
}

}  // namespace tabrix
