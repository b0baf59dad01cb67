// The .dbx recovery scan: every position of the file is tried as a block
// header; the heads of the chains found (blocks no other block names as its
// next) are the messages, in file order.
#ifndef TABRIX_SRC_DBX_DBX_SCAN_H_
#define TABRIX_SRC_DBX_DBX_SCAN_H_

#include <cstdint>

#include "dbx/block_index.h"
#include "folder/offset_list.h"
#include "reader/folder_reader.h"

namespace tabrix {

struct DbxScanOutcome {
  int result = 0;              // 0, -5 (the start cannot be read), -6 (stopped)
  std::uint64_t scanned = 0;   // bytes examined
  std::uint64_t blocks = 0;    // headers accepted and indexed
  bool bound_reached = false;  // more headers than the index holds
};

inline constexpr std::uint32_t kDbxWindowSize = 8192;
inline constexpr std::uint32_t kDbxWindowAdvance = kDbxWindowSize - 16;

// The index holds at most this many blocks for a source of `size` bytes.
// Blocks of real folders lie 528 bytes apart, so only bytes forged to hold
// a header every few bytes come near it; it keeps such a file's index to a
// quarter of its size.
inline std::uint64_t DbxIndexBound(std::uint64_t size) { return size / 64 + 4096; }

// Every block found goes to `index` (empty at the start), which the caller
// may keep to walk chains without reading their headers again. Reports
// progress before each window (done: the bytes before it); a false
// report stops the scan with -6, keeping the heads found so far. Requests
// of `request` bytes. Throws std::bad_alloc when the index or the heads
// cannot grow.
DbxScanOutcome ScanDbx(FolderReader& file, ScanProgress* progress, std::uint32_t request,
                       DbxBlockIndex& index, MessageOffsetList& heads);

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_DBX_SCAN_H_
