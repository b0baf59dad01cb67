// The .dbx layout values under the writer's names, and its little-endian
// byte helpers. The layout itself is layout/dbx_layout.h, shared with the
// library and the tests.
#ifndef TABRIX_TOOLS_FORGE_DBX_FORMAT_H_
#define TABRIX_TOOLS_FORGE_DBX_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "layout/dbx_layout.h"

namespace forge {
namespace dbx {

// The writer's names for the layout values of layout/dbx_layout.h.
constexpr std::uint32_t kHeaderSize = sizeof(dbx_layout::FileHeader);
constexpr std::uint32_t kFileInfoAt = dbx_layout::kFileInfoAt;
constexpr std::uint32_t kFileInfoSize = sizeof(dbx_layout::FileInfo);
// file_end_ starts here. The header and the file info are written at fixed places without being
// allocated, so both must lie below this position.
constexpr std::uint32_t kFirstSegment = dbx_layout::kFirstSegment;

constexpr std::uint32_t kVariableSegment = dbx_layout::kVariableSegmentSize;
constexpr std::uint32_t kTreeSegment = dbx_layout::kTreeSegmentSize;
constexpr std::uint32_t kMessageSegment = dbx_layout::kMessageSegmentSize;

constexpr std::uint32_t kNodeSize = sizeof(dbx_layout::TreeNode);
constexpr std::uint32_t kNodesPerSegment = dbx_layout::kNodesPerTreeSegment;
constexpr std::uint32_t kNodeEntries = dbx_layout::kTreeNodeEntries;

// Size of a block in the file, its header included; kBlockData is the text area alone. Positions
// step by the first, text offsets by the second.
constexpr std::uint32_t kBlockSize = sizeof(dbx_layout::DataBlock);
constexpr std::uint32_t kBlockData = dbx_layout::kDataAreaSize;
constexpr std::uint32_t kBlocksPerSegment = dbx_layout::kBlocksPerMessageSegment;

// A freed object's head (dbx_layout::FreedHead).
constexpr std::uint32_t kFreedHead = sizeof(dbx_layout::FreedHead);
constexpr std::uint32_t kFreedBlockLength = dbx_layout::kFreedBlockFree;

// File header fields.
namespace hdr {
using dbx_layout::FileHeader;
constexpr std::uint32_t kSignature = offsetof(FileHeader, signature);
constexpr std::uint32_t kClassId = offsetof(FileHeader, class_id);
constexpr std::uint32_t kVersion1 = offsetof(FileHeader, version1);
constexpr std::uint32_t kVersion2 = offsetof(FileHeader, version2);
constexpr std::uint32_t kFileInfoLength = offsetof(FileHeader, file_info_length);
// Each of the three segment fields is a triple of words: position, segment length, and bytes used,
// at +0, +4 and +8. A kind with no segment leaves all three at zero.
constexpr std::uint32_t kLastVariable = offsetof(FileHeader, last_variable_segment);
constexpr std::uint32_t kLastTree = offsetof(FileHeader, last_tree_segment);
constexpr std::uint32_t kLastMessage = offsetof(FileHeader, last_message_segment);
// Position of the block freed last; each freed head names the next, and 0 ends the chain.
// kFreeNodes works the same way for tree nodes.
constexpr std::uint32_t kFreeBlocks = offsetof(FileHeader, free_blocks);
constexpr std::uint32_t kFreeNodes = offsetof(FileHeader, free_nodes);
constexpr std::uint32_t kMiddleUsed = offsetof(FileHeader, middle_used);
constexpr std::uint32_t kReusable = offsetof(FileHeader, reusable);
constexpr std::uint32_t kHighestId = offsetof(FileHeader, highest_id);
constexpr std::uint32_t kOne = offsetof(FileHeader, one);
constexpr std::uint32_t kUsedSize = offsetof(FileHeader, used_size);
constexpr std::uint32_t kTwo = offsetof(FileHeader, two);
constexpr std::uint32_t kConditions = offsetof(FileHeader, conditions);
constexpr std::uint32_t kMessageCount = offsetof(FileHeader, message_count);
constexpr std::uint32_t kRoot = offsetof(FileHeader, root);
constexpr std::uint32_t kSecondRoot = offsetof(FileHeader, second_root);
// The table is indexed by byte length, not by entry number: with the table at 0x29C, the list for
// objects of 0x150 bytes starts at 0x3EC. Entries are four bytes wide, so lengths must be
// multiples of four or neighbours would overlap.
constexpr std::uint32_t kFreeVariable = offsetof(FileHeader, free_variable);  // + total length
}  // namespace hdr

// Message-info indexes and flags.
namespace info = dbx_layout::info;

// Stores the low byte first on any host: 0x01020304 becomes 04 03 02 01. The string must already
// reach at + 4, as this overwrites and does not grow it.
inline void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  const unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                               static_cast<unsigned char>(v >> 16),
                               static_cast<unsigned char>(v >> 24)};
  std::memcpy(&b[at], le, 4);
}
inline std::uint32_t Get32(const char* p) {
  // Read as unsigned, because a plain char may be signed and a byte such as 0x80 would then set
  // all the higher bits.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{u[0]} | std::uint32_t{u[1]} << 8 | std::uint32_t{u[2]} << 16 |
         std::uint32_t{u[3]} << 24;
}

}  // namespace dbx
}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_DBX_FORMAT_H_
