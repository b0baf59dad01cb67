#ifndef TABRIX_SRC_DBX_DBX_FOLDER_H_
#define TABRIX_SRC_DBX_DBX_FOLDER_H_

#include <cstdint>

#include "dbx/dbx_chain.h"
#include "dbx/dbx_scan.h"
#include "folder/folder.h"

namespace tabrix {

// A .dbx folder of the slot interface: messages are chains of data blocks,
// found by scanning every byte position for block headers.
class CDbxFolder : public FolderBase {
 public:
  static constexpr std::uint32_t kWindowSize = kDbxWindowSize;
  static constexpr std::uint32_t kWindowAdvance = kDbxWindowAdvance;
  // What the scan asks of the file at once: fewer, larger requests than
  // one per window.
  static constexpr std::uint32_t kReadRequest = 64 * 1024;

  // Walks the chain of message `index`: 0 with count segments in two new[]
  // arrays (caller deletes), -2, -5 or -9. Throws std::bad_alloc when the
  // walk's own bookkeeping cannot grow.
  int AssembleChain(std::uint32_t index, std::uint32_t*& lengths, std::uint32_t*& offsets,
                    std::uint32_t& count);

 protected:
  // Load: 0, -5 (cannot seek to the start), -6 (cancelled); throws
  // std::bad_alloc when the index or the offset list cannot grow.
  int Scan() override;
  // The chain's data areas: -7 when it cannot be assembled, -2 without
  // memory for its arrays.
  int FindPieces(std::uint32_t index, MessagePieces& pieces) override;

 private:
  int Walk(std::uint32_t index, ChainWalk& walk);
};

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_DBX_FOLDER_H_
