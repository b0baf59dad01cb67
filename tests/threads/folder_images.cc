/*
 * Makes .dbx and .mbx folder images as byte strings. Both builders draw their message texts from
 * one generator seeded by the caller, so in the same build equal arguments give equal images. The
 * .dbx builder makes all its texts first, since it needs the total block count to size and shuffle
 * the slots, while the .mbx builder appends one record after another and fills in the file size
 * last.
 */
#include "folder_images.h"

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "layout/dbx_layout.h"
#include "layout/mbx_layout.h"

namespace thread_test {
namespace {

using dbx_layout::DataBlockHeader;
using dbx_layout::FreedHead;
using mbx_layout::RecordHeader;

constexpr std::uint32_t kBlock = sizeof(dbx_layout::DataBlock);
constexpr std::uint32_t kData = dbx_layout::kDataAreaSize;
constexpr std::uint32_t kFirstBlock = dbx_layout::kFirstSegment;

// Overwrites four bytes in place, lowest byte first: 0x01020304 becomes 04 03 02 01. The string
// does not grow, so at + 4 must lie within it.
void PutLe32(std::string& image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (8 * i));
}

// The headers make sure that a text is never empty, so a .dbx message has at least one block.
std::string MessageText(std::mt19937& rng, std::uint32_t seed, std::uint32_t number) {
  std::string text = "Subject: folder " + std::to_string(seed) + " message " +
                     std::to_string(number) + "\r\nFrom: Sender " + std::to_string(number) + " <s" +
                     std::to_string(number) + "@example.org>\r\n" +
                     "Content-Type: text/plain\r\n\r\n";
  std::uniform_int_distribution<int> lines(1, 300);
  int n = lines(rng);
  for (int i = 0; i < n; ++i) {
    text += "line " + std::to_string(i) + " of message " + std::to_string(number) + " \r\n";
  }
  return text;
}

}  // namespace

std::string DbxImage(std::uint32_t seed, std::uint32_t messages) {
  std::mt19937 rng(seed);
  std::vector<std::string> texts;
  std::uint32_t blocks = 0;
  for (std::uint32_t m = 0; m < messages; ++m) {
    texts.push_back(MessageText(rng, seed, m));
    // Rounds up: a text of kData bytes takes one block, one byte more takes two. The writing loop
    // below must round the same way, or the slots would not match the blocks.
    blocks += static_cast<std::uint32_t>((texts.back().size() + kData - 1) / kData);
  }
  // Block slots in shuffled order, so chains jump back and forth.
  std::vector<std::uint32_t> slots(blocks);
  for (std::uint32_t i = 0; i < blocks; ++i) slots[i] = kFirstBlock + i * kBlock;
  std::shuffle(slots.begin(), slots.end(), rng);
  std::string image(kFirstBlock + blocks * kBlock, '\0');
  std::size_t next_slot = 0;
  for (std::uint32_t m = 0; m < messages; ++m) {
    const std::string& text = texts[m];
    // With 30 messages these are 3, 8, 13, 18, 23 and 28.
    bool freed = m % 5 == 3;  // a deleted message: freed blocks
    std::size_t count = (text.size() + kData - 1) / kData;
    for (std::size_t b = 0; b < count; ++b) {
      std::uint32_t at = slots[next_slot + b];
      // Links hold image offsets, not slot numbers, and 0 ends the chain.
      std::uint32_t next = b + 1 < count ? slots[next_slot + b + 1] : 0;
      // The last block holds only the remainder: a text of kData + 10 bytes puts 10 in its second
      // block.
      std::size_t used = std::min<std::size_t>(kData, text.size() - b * kData);
      PutLe32(image, at + offsetof(DataBlockHeader, self), at);
      PutLe32(image, at + offsetof(DataBlockHeader, area_size),
              freed ? dbx_layout::kFreedBlockFree : kData);
      PutLe32(image, at + offsetof(DataBlockHeader, used),
              freed ? dbx_layout::kFreedBlockTotal : static_cast<std::uint32_t>(used));
      PutLe32(image, at + offsetof(DataBlockHeader, next), next);
      image.replace(at + sizeof(DataBlockHeader), used, text, b * kData, used);
      // Set after the text is copied, so the link keeps its value wherever FreedHead reaches into
      // the data area.
      if (freed) PutLe32(image, at + offsetof(FreedHead, next_freed), 0);
    }
    next_slot += count;
  }
  return image;
}

std::string MbxImage(std::uint32_t seed, std::uint32_t messages) {
  std::mt19937 rng(seed);
  std::string image(sizeof(mbx_layout::FileHeader), '\0');
  image.replace(offsetof(mbx_layout::FileHeader, signature), 4,
                reinterpret_cast<const char*>(mbx_layout::kSignature), 4);
  image.replace(offsetof(mbx_layout::FileHeader, version), 4,
                reinterpret_cast<const char*>(mbx_layout::kVersion), 4);
  PutLe32(image, offsetof(mbx_layout::FileHeader, message_count), messages);
  constexpr std::size_t kHead = sizeof(RecordHeader), kAlign = mbx_layout::kRecordAlign;
  for (std::uint32_t m = 0; m < messages; ++m) {
    std::string text = MessageText(rng, seed, m);
    // Header and text together, rounded up to a multiple of kAlign; a sum that is already a
    // multiple gets no padding.
    std::uint32_t record =
        static_cast<std::uint32_t>((kHead + text.size() + kAlign - 1) / kAlign * kAlign);
    std::string head(kHead, '\0');
    head.replace(offsetof(RecordHeader, marker), 4,
                 reinterpret_cast<const char*>(mbx_layout::kMarker), 4);
    // Record numbers start at 1, though the message texts count from 0.
    PutLe32(head, offsetof(RecordHeader, number), m + 1);
    PutLe32(head, offsetof(RecordHeader, record_size), record);
    PutLe32(head, offsetof(RecordHeader, text_size), static_cast<std::uint32_t>(text.size()));
    image += head + text + std::string(record - kHead - text.size(), '\0');
  }
  PutLe32(image, offsetof(mbx_layout::FileHeader, file_size),
          static_cast<std::uint32_t>(image.size()));
  return image;
}

}  // namespace thread_test
