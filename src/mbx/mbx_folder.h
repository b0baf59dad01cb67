#ifndef TABRIX_SRC_MBX_MBX_FOLDER_H_
#define TABRIX_SRC_MBX_MBX_FOLDER_H_

#include <cstdint>

#include "folder/folder.h"
#include "layout/mbx_layout.h"

namespace tabrix {

// A .mbx folder: every 00 7F 00 7F in the file starts a 16-byte message
// header; the text runs from behind it to the next marker or the end.
class CMbxFolder : public FolderBase {
 public:
  static constexpr std::uint32_t kWindowSize = 4096;
  static constexpr std::uint32_t kHeaderSize = sizeof(mbx_layout::RecordHeader);
  // What the scan asks of the file at once: fewer, larger requests than
  // one per window.
  static constexpr std::uint32_t kReadRequest = 64 * 1024;

  // The size of message index; not written for an index out of range.
  // Sizes that would be negative (overlapping markers, a marker in the last
  // 15 bytes) are 0.
  void GetMessageSize(std::uint32_t index, std::uint32_t& size);

 protected:
  // Load: 0 once the scan has started; -5 cannot seek to the start; -2 no
  // memory for the window. Throws std::bad_alloc when the offsets cannot grow.
  int Scan() override;
  // One piece: from the message's start to the next marker or the end.
  int FindPieces(std::uint32_t index, MessagePieces& pieces) override;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_MBX_MBX_FOLDER_H_
