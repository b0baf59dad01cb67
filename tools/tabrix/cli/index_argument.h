// A message index as typed on the command line.
#ifndef TABRIX_TOOLS_TABRIX_CLI_INDEX_ARGUMENT_H_
#define TABRIX_TOOLS_TABRIX_CLI_INDEX_ARGUMENT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tabrix_cli {

// Decimal digits only, below 2^32; nullopt for anything else (signs,
// blanks, empty text, too large).
std::optional<std::uint32_t> ParseIndex(const std::string& text);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_INDEX_ARGUMENT_H_
