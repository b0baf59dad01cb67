// The .mbx scan: every 00 7F 00 7F in the file starts a 16-byte record
// header; a message's text runs from behind it to the next marker or the end.
#ifndef TABRIX_SRC_MBX_MBX_SCAN_H_
#define TABRIX_SRC_MBX_MBX_SCAN_H_

#include <cstdint>

#include "folder/offset_list.h"
#include "layout/mbx_layout.h"
#include "reader/folder_reader.h"

namespace tabrix {

inline constexpr std::uint32_t kMbxWindowSize = 4096;
inline constexpr std::uint32_t kMbxHeaderSize = sizeof(mbx_layout::RecordHeader);

struct MbxScanOutcome {
  int result = 0;  // 0, -5 (the start cannot be read), -6 (stopped)
  std::uint64_t scanned = 0;
};

// Reports progress after each window; with `cancellable`, a false report
// stops the scan with -6 (the slot interface's .mbx scan cannot be
// stopped). Requests of `request` bytes. Throws std::bad_alloc when the
// starts cannot grow.
MbxScanOutcome ScanMbx(FolderReader& file, ScanProgress* progress, bool cancellable,
                       std::uint32_t request, MessageOffsetList& starts);

// The text size of record `index`: to the next record's header, or to the
// end of a file of `file_size` bytes; 0 where that would be negative.
std::uint64_t MbxTextSize(const MessageOffsetList& starts, std::size_t index,
                          std::uint64_t file_size);

}  // namespace tabrix

#endif  // TABRIX_SRC_MBX_MBX_SCAN_H_
