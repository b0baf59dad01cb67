/*
 * Parses a decimal index strictly: digits only, so a sign, a blank or a value over 4294967295
 * gives nullopt.
 */
#include "cli/index_argument.h"

namespace tabrix_cli {

std::optional<std::uint32_t> ParseIndex(const std::string& text) {
  // Ten digits hold the largest 32-bit value, and at most 9999999999 cannot overflow the 64-bit
  // sum. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace tabrix_cli
