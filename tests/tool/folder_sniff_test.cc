#include "run/folder_sniff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tabrix_cli {
namespace {

std::string U32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A counted .dbx data block header at `self` with `used` bytes in use.
std::string DbxBlock(std::uint32_t self, std::uint32_t used) {
  return U32(self) + U32(0x200) + U32(used) + U32(0) + std::string(512, 'x');
}

std::string MbxRecord(std::uint32_t number, const std::string& text) {
  const std::uint32_t size = (16 + static_cast<std::uint32_t>(text.size()) + 3) / 4 * 4;
  return std::string("\x00\x7F\x00\x7F", 4) + U32(number) + U32(size) +
         U32(static_cast<std::uint32_t>(text.size())) + text +
         std::string(size - 16 - text.size(), '\0');
}

TEST(Sniff, NamesWhatTheStartOfAFileLooksLike) {
  const struct {
    std::string start;
    Looks looks;
  } cases[] = {
      {std::string("\xCF\xAD\x12\xFE", 4) + std::string(100, '\0'), Looks::kDbx},
      {"JMF6\x03", Looks::kMbx},
      // Headers lost: the blocks and records themselves, at any offset (a
      // carved copy), still tell.
      {std::string(777, '\xAA') + DbxBlock(0x3000, 512) + DbxBlock(0x3210, 40), Looks::kDbx},
      {std::string(3, 'j') + MbxRecord(1, "Subject: a\r\n\r\nb") + MbxRecord(2, "c"), Looks::kMbx},
      {"From a@b Mon Mar  1 00:00:00 2004\nSubject: x\n\nbody\n", Looks::kMbox},
      {"Received: from a\r\nSubject: x\r\n\r\nbody\r\n", Looks::kMessage},
      {"Dear diary,\nnothing happened.\n", Looks::kText},
      // Lines of "name:value" that no mail header holds.
      {"root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/usr/sbin:/bin/sh\n", Looks::kText},
      {"Subject: x\nnot a field line\n\nbody\n", Looks::kText},
      {std::string(4096, '\0'), Looks::kZeros},
      {"", Looks::kEmpty},
      {std::string("\x01\x9C\xF3\x00\x12\x7F\xE0\x05\x00\x88", 10), Looks::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sniff(c.start), c.looks) << LooksWords(c.looks);
  }
}

TEST(Sniff, AnMbxMarkerWithAnImpossibleSizeIsNoRecord) {
  // Marker bytes inside binary data: the size fields do not fit a record.
  const std::string data = std::string("\x00\x7F\x00\x7F", 4) + U32(9) + U32(8) + U32(4000) +
                           std::string("\x01\x02\x9C\xF3", 4);
  EXPECT_EQ(Sniff(data), Looks::kUnknown);
}

}  // namespace
}  // namespace tabrix_cli
