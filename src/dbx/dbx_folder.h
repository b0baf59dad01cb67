#ifndef TABRIX_SRC_DBX_DBX_FOLDER_H_
#define TABRIX_SRC_DBX_DBX_FOLDER_H_

#include <cstdint>

#include "folder/folder.h"

namespace tabrix {

// A .dbx folder: messages are chains of data blocks, found by scanning
// every byte position for block headers.
class CDbxFolder : public FolderBase {
 public:
  static constexpr std::uint32_t kWindowSize = 8192;
  static constexpr std::uint32_t kWindowAdvance = kWindowSize - 16;

  int OpenMessage(std::uint32_t index, CFolderMessage*& message) override;
  // 0, -5 (cannot seek to the start), -6 (cancelled), -2 (the index or the
  // offset list cannot grow; the offsets appended so far stay).
  int Load() override;

  // Walks the chain of message `index`: 0 with count segments in two new[]
  // arrays (caller deletes), -2, -5 or -9. Throws std::bad_alloc when the
  // walk's own bookkeeping cannot grow.
  int AssembleChain(std::uint32_t index, std::uint32_t*& lengths, std::uint32_t*& offsets,
                    std::uint32_t& count);
  bool IsFixedBlockMessage(std::uint32_t index);

 private:
  // Load without the boundary: throws std::bad_alloc.
  int Scan();
};

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_DBX_FOLDER_H_
