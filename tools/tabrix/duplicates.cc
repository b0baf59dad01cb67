/*
 * One map lookup both records a digest and finds its first holder, whose index stays.
 */
#include "duplicates.h"

namespace tabrix_cli {

std::optional<std::uint32_t> Duplicates::Add(std::uint32_t index, const std::string& sha256) {
  const auto [it, inserted] = first_.emplace(sha256, index);
  if (inserted) return std::nullopt;
  return it->second;
}

}  // namespace tabrix_cli
