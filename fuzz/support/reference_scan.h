// What the scans must find in a file, by the plainest reading of the rules:
// every position tested on its own, no windows, no search tricks. The fuzz
// targets hold the library's scans to these.
#ifndef TABRIX_FUZZ_SUPPORT_REFERENCE_SCAN_H_
#define TABRIX_FUZZ_SUPPORT_REFERENCE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_support {

// .dbx: positions of the chain heads, ascending.
std::vector<std::uint32_t> ReferenceDbxHeads(const std::uint8_t* data, std::size_t size);

// .mbx: message starts (marker + 16), ascending, and each message's size.
struct MbxMessage {
  std::uint32_t start;
  std::uint32_t size;
};
std::vector<MbxMessage> ReferenceMbxMessages(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_REFERENCE_SCAN_H_
