// The on-disk layout of a .dbx message folder: sizes, offsets and the
// constant values of its structures.
#ifndef TABRIX_TOOLS_FORGE_DBX_FORMAT_H_
#define TABRIX_TOOLS_FORGE_DBX_FORMAT_H_

#include <cstdint>
#include <cstring>
#include <string>

namespace forge {
namespace dbx {

constexpr std::uint32_t kHeaderSize = 0x24BC;
constexpr std::uint32_t kFileInfoAt = 0x24BC;
constexpr std::uint32_t kFileInfoSize = 0x618;
constexpr std::uint32_t kFirstSegment = kFileInfoAt + kFileInfoSize;  // 0x2AD4

constexpr std::uint32_t kVariableSegment = 0xC000;
constexpr std::uint32_t kTreeSegment = 0x3E1C;
constexpr std::uint32_t kMessageSegment = 0xF780;

constexpr std::uint32_t kNodeSize = 0x27C;
constexpr std::uint32_t kNodesPerSegment = kTreeSegment / kNodeSize;  // 25
constexpr std::uint32_t kNodeEntries = 51;

constexpr std::uint32_t kBlockSize = 0x210;                                // 528
constexpr std::uint32_t kBlockData = 0x200;                                // 512
constexpr std::uint32_t kBlocksPerSegment = kMessageSegment / kBlockSize;  // 120

// A freed object's head: self, free length (total - 0x14), total, the old
// word at 0x0C left as it was, next freed object at 0x10.
constexpr std::uint32_t kFreedHead = 0x14;
constexpr std::uint32_t kFreedBlockLength = kBlockSize - kFreedHead;  // 508

// File header fields.
namespace hdr {
constexpr std::uint32_t kSignature = 0x00;
constexpr std::uint32_t kClassId = 0x04;
constexpr std::uint32_t kVersion1 = 0x14, kVersion2 = 0x18;
constexpr std::uint32_t kFileInfoLength = 0x1C;
constexpr std::uint32_t kLastVariable = 0x24;  // pointer, length, used
constexpr std::uint32_t kLastTree = 0x30;
constexpr std::uint32_t kLastMessage = 0x3C;
constexpr std::uint32_t kFreeBlocks = 0x48;
constexpr std::uint32_t kFreeNodes = 0x4C;
constexpr std::uint32_t kMiddleUsed = 0x54;
constexpr std::uint32_t kReusable = 0x58;
constexpr std::uint32_t kHighestId = 0x5C;
constexpr std::uint32_t kOne = 0x64;
constexpr std::uint32_t kUsedSize = 0x7C;
constexpr std::uint32_t kTwo = 0x80;
constexpr std::uint32_t kConditions = 0x88;
constexpr std::uint32_t kMessageCount = 0xC4;
constexpr std::uint32_t kRoot = 0xE4;
constexpr std::uint32_t kSecondRoot = 0xE8;
constexpr std::uint32_t kFreeVariable = 0x29C;  // + total length of the freed object
}  // namespace hdr

constexpr unsigned char kSignatureBytes[4] = {0xCF, 0xAD, 0x12, 0xFE};
constexpr unsigned char kMessageClassId[16] = {0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11,
                                               0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};

// Message-info indexes.
namespace info {
constexpr unsigned kId = 0x00, kFlags = 0x01, kSent = 0x02, kFirstBlock = 0x04, kSubjectBase = 0x05,
                   kMessageId = 0x07, kSubject = 0x08, kSenderName = 0x0D, kSenderAddress = 0x0E,
                   kLength = 0x11, kReceived = 0x12, kRecipientName = 0x13,
                   kRecipientAddress = 0x14;
constexpr std::uint32_t kRead = 0x80, kHasAttachment = 0x4000, kFlagged = 0x20, kReplied = 0x80000,
                        kForwarded = 0x100000;
}  // namespace info

inline void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  const unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                               static_cast<unsigned char>(v >> 16),
                               static_cast<unsigned char>(v >> 24)};
  std::memcpy(&b[at], le, 4);
}
inline std::uint32_t Get32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{u[0]} | std::uint32_t{u[1]} << 8 | std::uint32_t{u[2]} << 16 |
         std::uint32_t{u[3]} << 24;
}

}  // namespace dbx
}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_DBX_FORMAT_H_
