#ifndef TABRIX_SRC_DBX_DBX_FOLDER_H_
#define TABRIX_SRC_DBX_DBX_FOLDER_H_

#include <cstdint>

#include "folder/folder.h"

namespace tabrix {

// The chain walk's result when the first block does not look like the
// start of a message; hosts see kNoSuchMessage.
inline constexpr int kNotMessageStart = -9;

// A .dbx folder: messages are chains of data blocks, found by scanning
// every byte position for block headers.
class CDbxFolder : public FolderBase {
 public:
  static constexpr std::uint32_t kWindowSize = 8192;
  static constexpr std::uint32_t kWindowAdvance = kWindowSize - 16;
  // What the scan asks of the file at once: fewer, larger requests than
  // one per window.
  static constexpr std::uint32_t kReadRequest = 64 * 1024;

  // Walks the chain of message `index`: 0 with count segments in two new[]
  // arrays (caller deletes), -2, -5 or -9. Throws std::bad_alloc when the
  // walk's own bookkeeping cannot grow.
  int AssembleChain(std::uint32_t index, std::uint32_t*& lengths, std::uint32_t*& offsets,
                    std::uint32_t& count);
  bool IsFixedBlockMessage(std::uint32_t index);

 protected:
  // Load: 0, -5 (cannot seek to the start), -6 (cancelled); throws
  // std::bad_alloc when the index or the offset list cannot grow.
  int Scan() override;
  // The chain's data areas: -7 when it cannot be assembled, -2 without
  // memory for its arrays.
  int FindPieces(std::uint32_t index, MessagePieces& pieces) override;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_DBX_FOLDER_H_
