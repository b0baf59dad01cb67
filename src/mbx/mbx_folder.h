#ifndef TABRIX_SRC_MBX_MBX_FOLDER_H_
#define TABRIX_SRC_MBX_MBX_FOLDER_H_

#include <cstdint>

#include "folder/folder.h"
#include "mbx/mbx_scan.h"

namespace tabrix {

// An .mbx folder of the slot interface: every 00 7F 00 7F in the file
// starts a 16-byte message header; the text runs from behind it to the next
// marker or the end.
class CMbxFolder : public FolderBase {
 public:
  static constexpr std::uint32_t kWindowSize = kMbxWindowSize;
  static constexpr std::uint32_t kHeaderSize = kMbxHeaderSize;
  // What the scan asks of the file at once: fewer, larger requests than
  // one per window.
  static constexpr std::uint32_t kReadRequest = 64 * 1024;

  // The size of message index; not written for an index out of range.
  // Sizes that would be negative (overlapping markers, a marker in the last
  // 15 bytes) are 0.
  void GetMessageSize(std::uint32_t index, std::uint32_t& size);

 protected:
  // Load: 0 once the scan has started; -5 cannot seek to the start; throws
  // std::bad_alloc when the window or the offsets cannot be had.
  int Scan() override;
  // One piece: from the message's start to the next marker or the end.
  int FindPieces(std::uint32_t index, MessagePieces& pieces) override;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_MBX_MBX_FOLDER_H_
