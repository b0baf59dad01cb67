// The on-disk layout of an .mbx folder (the older client version): the
// file header and the record in front of each message's text. Layout
// values only, as in dbx_layout.h: integers little-endian unsigned 32-bit,
// structs of byte arrays, offsets from offsetof.
#ifndef LAYOUT_MBX_LAYOUT_H_
#define LAYOUT_MBX_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace mbx_layout {

// At 0.
struct FileHeader {
  std::uint8_t signature[4];       // 0x00: kSignature
  std::uint8_t version[4];         // 0x04: kVersion
  std::uint8_t message_count[4];   // 0x08: messages, deleted ones included
  std::uint8_t highest_number[4];  // 0x0C: highest message number used
  std::uint8_t file_size[4];       // 0x10
  std::uint8_t one;                // 0x14: 1
  std::uint8_t zero[63];           // 0x15: 0
};
static_assert(sizeof(FileHeader) == 0x54);

inline constexpr unsigned char kSignature[4] = {'J', 'M', 'F', '6'};
inline constexpr unsigned char kVersion[4] = {0x03, 0x00, 0x01, 0x00};

// In front of every message's text; the first at sizeof(FileHeader), the
// records back to back. Deleted messages stay until compaction. The text
// may hold any byte, the marker's too.
struct RecordHeader {
  std::uint8_t marker[4];  // 0x00: kMarker
  std::uint8_t number[4];  // 0x04: message number
  std::uint8_t
      record_size[4];         // 0x08: sizeof(RecordHeader) + text size, rounded up to kRecordAlign
  std::uint8_t text_size[4];  // 0x0C
};
static_assert(sizeof(RecordHeader) == 16);

inline constexpr unsigned char kMarker[4] = {0x00, 0x7F, 0x00, 0x7F};
inline constexpr std::uint32_t kRecordAlign = 4;
// How far a record's size fields may say more than the record holds (the
// distance to the next record) for the record to be the writer's: some
// writers overstate the text by a few bytes.
inline constexpr std::uint32_t kMostOverstated = 64;

}  // namespace mbx_layout

#endif  // LAYOUT_MBX_LAYOUT_H_
