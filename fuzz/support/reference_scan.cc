/*
 * Finds block chains and messages by testing each byte position separately, so that the results
 * can serve as a yardstick. The .dbx side gathers all acceptable blocks first and then drops those
 * another block points to; the .mbx side gathers all markers first and then measures the gaps
 * between them.
 */
#include "support/reference_scan.h"

#include <cstring>
#include <map>
#include <set>

#include "layout/dbx_layout.h"
#include "layout/mbx_layout.h"

namespace fuzz_support {
namespace {

constexpr std::uint32_t kArea = dbx_layout::kDataAreaSize;
constexpr std::uint32_t kHead = sizeof(dbx_layout::DataBlockHeader);
constexpr std::uint32_t kRecordHead = sizeof(mbx_layout::RecordHeader);

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool Accepted(std::uint32_t block_size, std::uint32_t data_length) {
  return (block_size == kArea && data_length >= 1 && data_length <= kArea) ||
         (block_size == dbx_layout::kFreedBlockFree && data_length == dbx_layout::kFreedBlockTotal);
}

}  // namespace

std::vector<std::uint32_t> ReferenceDbxHeads(const std::uint8_t* data, std::size_t size) {
  // Position -> rebased next (0 = none). A position p is examined when
  // p + 16 < size.
  std::map<std::uint32_t, std::uint32_t> blocks;
  // The comparison is strict: a header that ends exactly at the end of the file is not examined.
  for (std::size_t p = 0; p + kHead < size; ++p) {
    const std::uint8_t* h = data + p;
    if (!Accepted(Le32(h + offsetof(dbx_layout::DataBlockHeader, area_size)),
                  Le32(h + offsetof(dbx_layout::DataBlockHeader, used)))) {
      continue;
    }
    auto actual = static_cast<std::uint32_t>(p);
    std::uint32_t own = Le32(h), next = Le32(h + offsetof(dbx_layout::DataBlockHeader, next));
    // A shifted block has its link shifted by the same distance: own 100, next 300, found at 150
    // gives 350. Unsigned wrap-around handles moves towards the front, so found at 60 it gives
    // 260. A stored 0 stays the end of the chain.
    if (next != 0 && own != actual) next += actual - own;
    blocks[actual] = next;
  }
  std::set<std::uint32_t> named;
  for (const auto& [position, next] : blocks) {
    if (next != 0) named.insert(next);
  }
  std::vector<std::uint32_t> heads;
  // Blocks linked in a ring all name each other, so such a ring yields no head.
  for (const auto& [position, next] : blocks) {
    if (named.count(position) == 0) heads.push_back(position);
  }
  return heads;
}

std::vector<MbxMessage> ReferenceMbxMessages(const std::uint8_t* data, std::size_t size) {
  const auto& marker = mbx_layout::kMarker;
  std::vector<std::uint32_t> starts;
  for (std::size_t k = 0; k + sizeof marker <= size; ++k) {
    if (std::memcmp(data + k, marker, sizeof marker) == 0)
      starts.push_back(static_cast<std::uint32_t>(k + kRecordHead));
  }
  std::vector<MbxMessage> messages;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // With markers at 0 and 40 in a 100-byte file, the starts are 16 and 56 and the sizes 24 and
    // 44. Signed 64-bit arithmetic lets a marker at 90 give 100 - 106 = -6, which becomes size 0.
    std::int64_t end = i + 1 < starts.size() ? std::int64_t{starts[i + 1]} - kRecordHead
                                             : static_cast<std::int64_t>(size);
    std::int64_t length = end - starts[i];
    messages.push_back({starts[i], length > 0 ? static_cast<std::uint32_t>(length) : 0});
  }
  return messages;
}

}  // namespace fuzz_support
