// The on-disk layout of a .dbx message folder: one struct per structure,
// each field's bytes described, and the constant values the structures
// hold. Layout values only: every reader and writer decodes them in its own
// way, so that the readers stay independent of each other.
//
// All integers are little-endian unsigned 32-bit unless a width is given;
// the structs hold byte arrays, so they have no padding and no byte order
// of their own. A "pointer" is an absolute file offset. Readers take field
// offsets from offsetof(struct, field) rather than typing them again.
#ifndef LAYOUT_DBX_LAYOUT_H_
#define LAYOUT_DBX_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace dbx_layout {

// At 0. Everything not named here is zero in the files seen.
struct FileHeader {
  std::uint8_t signature[4];               // 0x00: kSignature
  std::uint8_t class_id[16];               // 0x04: kMessageClassId
  std::uint8_t version1[4];                // 0x14: 5
  std::uint8_t version2[4];                // 0x18: 5
  std::uint8_t file_info_length[4];        // 0x1C: sizeof(FileInfo)
  std::uint8_t unknown_0x20[4];            // 0x20
  std::uint8_t last_variable_segment[12];  // 0x24: pointer, length, bytes used
  std::uint8_t last_tree_segment[12];      // 0x30: pointer, length, bytes used
  std::uint8_t last_message_segment[12];   // 0x3C: pointer, length, bytes used
  std::uint8_t free_blocks[4];             // 0x48: first freed data block, 0 for none
  std::uint8_t free_nodes[4];              // 0x4C: first freed tree node
  std::uint8_t unknown_0x50[4];            // 0x50
  std::uint8_t middle_used[4];             // 0x54: bytes used behind the file info
  std::uint8_t reusable[4];                // 0x58: bytes of freed objects
  std::uint8_t highest_id[4];              // 0x5C: highest message id used
  std::uint8_t unknown_0x60[4];            // 0x60
  std::uint8_t one[4];                     // 0x64: 1
  std::uint8_t unknown_0x68[20];           // 0x68
  std::uint8_t used_size[4];               // 0x7C: header + middle; the file may be longer
  std::uint8_t two[4];                     // 0x80: 2
  std::uint8_t unknown_0x84[4];            // 0x84
  std::uint8_t conditions[4];              // 0x88: pointer to the conditions object
  std::uint8_t unknown_0x8c[56];           // 0x8C
  std::uint8_t message_count[4];           // 0xC4: messages in the message tree
  std::uint8_t unknown_0xc8[28];           // 0xC8
  std::uint8_t root[4];                    // 0xE4: root node of the message tree
  std::uint8_t second_root[4];             // 0xE8: root node of the watched/ignored tree
  std::uint8_t unknown_0xec[432];          // 0xEC
  // 0x29C + L: first freed variable object of total length L.
  std::uint8_t free_variable[0x2220];
};
static_assert(sizeof(FileHeader) == 0x24BC);
static_assert(offsetof(FileHeader, used_size) == 0x7C);
static_assert(offsetof(FileHeader, root) == 0xE4);
static_assert(offsetof(FileHeader, free_variable) == 0x29C);

inline constexpr unsigned char kSignature[4] = {0xCF, 0xAD, 0x12, 0xFE};
inline constexpr unsigned char kMessageClassId[16] = {
    0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};
// The folder list (Folders.dbx) has a class id of its own; only its first
// byte is known.
inline constexpr unsigned char kFolderListClassIdFirst = 0xC6;

inline constexpr std::uint32_t kVersion = 5;

// Right behind the file header.
struct FileInfo {
  std::uint8_t one[4];                // 0x000: 1
  std::uint8_t source;                // 0x004: 3 for a local folder
  char account_key[0x100];            // 0x005: C string, "LocalStore"
  char folder_name[0x11B];            // 0x105: C string, the name the folder was created with
  std::uint8_t session[4];            // 0x220: a session counter
  std::uint8_t unknown_0x224[0x3F4];  // 0x224
};
static_assert(sizeof(FileInfo) == 0x618);

inline constexpr std::uint32_t kFileInfoAt = sizeof(FileHeader);
// Where the first segment starts in the genuine files seen.
inline constexpr std::uint32_t kFirstSegment = kFileInfoAt + sizeof(FileInfo);
static_assert(kFirstSegment == 0x2AD4);

// The middle of the file is segments of three kinds, interleaved, each
// filled with objects that begin with their own file offset ("self").
inline constexpr std::uint32_t kVariableSegmentSize = 0xC000;  // message infos, conditions

// A node of a message tree.
struct TreeNodeEntry {
  std::uint8_t message_info[4];  // +0: pointer to a message-info object
  std::uint8_t child[4];         // +4: pointer to a child node
  std::uint8_t child_values[4];  // +8: values in that child's subtree
};
inline constexpr std::uint32_t kTreeNodeEntries = 51;
struct TreeNode {
  std::uint8_t self[4];                     // 0x00
  std::uint8_t zero[4];                     // 0x04: 0
  std::uint8_t left_child[4];               // 0x08: leftmost child node, 0 in a leaf
  std::uint8_t parent[4];                   // 0x0C: parent node, 0 at the root
  std::uint8_t position;                    // 0x10: this node's place in its parent
  std::uint8_t entry_count;                 // 0x11: at most kTreeNodeEntries
  std::uint8_t unknown_0x12[2];             // 0x12
  std::uint8_t left_values[4];              // 0x14: values in the leftmost child's subtree
  TreeNodeEntry entries[kTreeNodeEntries];  // 0x18
};
static_assert(sizeof(TreeNode) == 0x27C);
inline constexpr std::uint32_t kTreeSegmentSize = 0x3E1C;
inline constexpr std::uint32_t kNodesPerTreeSegment = kTreeSegmentSize / sizeof(TreeNode);
static_assert(kNodesPerTreeSegment == 25);

// The head of a message-info object (in a variable segment). Behind it:
// entry_count 4-byte entries sorted by index (bits 0-6 the index, bit 7
// set when bits 8-31 hold the value itself, otherwise an offset into the
// data area), then the data area (C strings, 8-byte FILETIMEs, integers),
// padded to a multiple of 4.
struct MessageInfoHead {
  std::uint8_t self[4];      // 0x00
  std::uint8_t length[4];    // 0x04: bytes behind this head
  std::uint8_t zero[2];      // 0x08: 0
  std::uint8_t entry_count;  // 0x0A
  std::uint8_t changes;      // 0x0B: change counter
};
static_assert(sizeof(MessageInfoHead) == 12);
inline constexpr std::uint32_t kInfoIndexMask = 0x7F;
inline constexpr std::uint32_t kInfoDirectValue = 0x80;

// Message-info indexes.
namespace info {
inline constexpr unsigned kId = 0x00, kFlags = 0x01, kSent = 0x02, kFirstBlock = 0x04,
                          kSubjectBase = 0x05, kSaved = 0x06, kMessageId = 0x07, kSubject = 0x08,
                          kSenderName = 0x0D, kSenderAddress = 0x0E, kLength = 0x11,
                          kReceived = 0x12, kRecipientName = 0x13, kRecipientAddress = 0x14;
// Bits of kFlags.
inline constexpr std::uint32_t kRead = 0x80, kHasAttachment = 0x4000, kFlagged = 0x20,
                               kReplied = 0x80000, kForwarded = 0x100000;
}  // namespace info

// A data block (in a message segment): a piece of one message's text.
inline constexpr std::uint32_t kDataAreaSize = 512;
struct DataBlockHeader {
  std::uint8_t self[4];       // 0x00
  std::uint8_t area_size[4];  // 0x04: kDataAreaSize
  std::uint8_t used[4];       // 0x08: bytes of the area in use, 1 to kDataAreaSize
  std::uint8_t next[4];       // 0x0C: next block of the message, 0 for the last
};
struct DataBlock {
  DataBlockHeader header;
  std::uint8_t data[kDataAreaSize];  // 0x10: raw text, CRLF line ends, no terminator
};
static_assert(sizeof(DataBlockHeader) == 16);
static_assert(sizeof(DataBlock) == 0x210);
inline constexpr std::uint32_t kMessageSegmentSize = 0xF780;
inline constexpr std::uint32_t kBlocksPerMessageSegment = kMessageSegmentSize / sizeof(DataBlock);
static_assert(kBlocksPerMessageSegment == 120);

// A freed object (a deleted message's block, a compacted one) gets this
// head laid over its start and goes on a free list. The rest is not
// cleared: a freed data block keeps its old next pointer at 0x0C and the
// text from 0x14; its data area still ends at its end, kDataAreaSize
// bytes from 0x10, but the first 4 of them are lost, and its old used
// length too.
struct FreedHead {
  std::uint8_t self[4];          // 0x00
  std::uint8_t free_length[4];   // 0x04: total_length - sizeof(FreedHead)
  std::uint8_t total_length[4];  // 0x08
  std::uint8_t old_next[4];      // 0x0C: whatever was there (a data block's next)
  std::uint8_t next_freed[4];    // 0x10: next freed object, over the old text
};
static_assert(sizeof(FreedHead) == 0x14);
static_assert(offsetof(FreedHead, old_next) == offsetof(DataBlockHeader, next));
inline constexpr std::uint32_t kFreedBlockTotal = sizeof(DataBlock);
inline constexpr std::uint32_t kFreedBlockFree = kFreedBlockTotal - sizeof(FreedHead);
static_assert(kFreedBlockFree == 508);

}  // namespace dbx_layout

#endif  // LAYOUT_DBX_LAYOUT_H_
