#include "support/reference_scan.h"

#include <cstring>
#include <map>
#include <set>

namespace fuzz_support {
namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool Accepted(std::uint32_t block_size, std::uint32_t data_length) {
  return (block_size == 512 && data_length >= 1 && data_length <= 512) ||
         (block_size == 508 && data_length == 528);
}

}  // namespace

std::vector<std::uint32_t> ReferenceDbxHeads(const std::uint8_t* data, std::size_t size) {
  // Position -> rebased next (0 = none). A position p is examined when
  // p + 16 < size.
  std::map<std::uint32_t, std::uint32_t> blocks;
  for (std::size_t p = 0; p + 16 < size; ++p) {
    const std::uint8_t* h = data + p;
    if (!Accepted(Le32(h + 4), Le32(h + 8))) continue;
    auto actual = static_cast<std::uint32_t>(p);
    std::uint32_t own = Le32(h), next = Le32(h + 12);
    if (next != 0 && own != actual) next += actual - own;
    blocks[actual] = next;
  }
  std::set<std::uint32_t> named;
  for (const auto& [position, next] : blocks) {
    if (next != 0) named.insert(next);
  }
  std::vector<std::uint32_t> heads;
  for (const auto& [position, next] : blocks) {
    if (named.count(position) == 0) heads.push_back(position);
  }
  return heads;
}

std::vector<MbxMessage> ReferenceMbxMessages(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kMarker[4] = {0x00, 0x7F, 0x00, 0x7F};
  std::vector<std::uint32_t> starts;
  for (std::size_t k = 0; k + 4 <= size; ++k) {
    if (std::memcmp(data + k, kMarker, 4) == 0)
      starts.push_back(static_cast<std::uint32_t>(k + 16));
  }
  std::vector<MbxMessage> messages;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::int64_t end =
        i + 1 < starts.size() ? std::int64_t{starts[i + 1]} - 16 : static_cast<std::int64_t>(size);
    std::int64_t length = end - starts[i];
    messages.push_back({starts[i], length > 0 ? static_cast<std::uint32_t>(length) : 0});
  }
  return messages;
}

}  // namespace fuzz_support
