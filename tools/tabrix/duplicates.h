// Which message repeats an earlier one: the same bytes (SHA-256). A folder
// often holds a message twice (a deleted copy beside the live one).
#ifndef TABRIX_TOOLS_TABRIX_DUPLICATES_H_
#define TABRIX_TOOLS_TABRIX_DUPLICATES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tabrix_cli {

class Duplicates {
 public:
  // Records message `index` with digest `sha256`; the index of the first
  // earlier message with the same digest, else nullopt.
  std::optional<std::uint32_t> Add(std::uint32_t index, const std::string& sha256);

 private:
  std::unordered_map<std::string, std::uint32_t> first_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_DUPLICATES_H_
