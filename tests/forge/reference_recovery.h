// A plain, slow reading of the recovery rules (block-header scan and chain
// walk for .dbx, marker scan for .mbx), to check the forge's manifest against
// a second reading.
#ifndef TABRIX_TESTS_FORGE_REFERENCE_RECOVERY_H_
#define TABRIX_TESTS_FORGE_REFERENCE_RECOVERY_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace forge_test {

struct RefMessage {
  std::uint32_t offset = 0;
  bool openable = true;
  bool fixed = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>
      segments;  // offset, length (none of length 0)
};

std::vector<RefMessage> ReferenceDbx(const std::string& image);
std::vector<RefMessage> ReferenceMbx(const std::string& image);

}  // namespace forge_test

#endif  // TABRIX_TESTS_FORGE_REFERENCE_RECOVERY_H_
