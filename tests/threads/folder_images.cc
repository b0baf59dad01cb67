#include "folder_images.h"

#include <algorithm>
#include <random>
#include <vector>

namespace thread_test {
namespace {

constexpr std::uint32_t kBlock = 528;
constexpr std::uint32_t kData = 512;
constexpr std::uint32_t kFirstBlock = 0x2AD4;

void PutLe32(std::string& image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (8 * i));
}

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
    bool freed = m % 5 == 3;  // a deleted message: freed blocks
    std::size_t count = (text.size() + kData - 1) / kData;
    for (std::size_t b = 0; b < count; ++b) {
      std::uint32_t at = slots[next_slot + b];
      std::uint32_t next = b + 1 < count ? slots[next_slot + b + 1] : 0;
      std::size_t used = std::min<std::size_t>(kData, text.size() - b * kData);
      PutLe32(image, at, at);
      PutLe32(image, at + 4, freed ? 508 : 512);
      PutLe32(image, at + 8, freed ? 528 : static_cast<std::uint32_t>(used));
      PutLe32(image, at + 12, next);
      image.replace(at + 16, used, text, b * kData, used);
      if (freed) PutLe32(image, at + 16, 0);  // the free list's pointer
    }
    next_slot += count;
  }
  return image;
}

std::string MbxImage(std::uint32_t seed, std::uint32_t messages) {
  std::mt19937 rng(seed);
  std::string image(84, '\0');
  image.replace(0, 8, std::string("JMF6\x03\x00\x01\x00", 8));
  PutLe32(image, 8, messages);
  for (std::uint32_t m = 0; m < messages; ++m) {
    std::string text = MessageText(rng, seed, m);
    std::uint32_t record = static_cast<std::uint32_t>((16 + text.size() + 3) / 4 * 4);
    std::string head(16, '\0');
    head.replace(0, 4, std::string("\x00\x7f\x00\x7f", 4));
    PutLe32(head, 4, m + 1);
    PutLe32(head, 8, record);
    PutLe32(head, 12, static_cast<std::uint32_t>(text.size()));
    image += head + text + std::string(record - 16 - text.size(), '\0');
  }
  PutLe32(image, 16, static_cast<std::uint32_t>(image.size()));
  return image;
}

}  // namespace thread_test
