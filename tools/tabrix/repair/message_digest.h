// A message's SHA-256: what --json reports and copies with the same bytes
// are matched by.
#ifndef TABRIX_TOOLS_TABRIX_REPAIR_MESSAGE_DIGEST_H_
#define TABRIX_TOOLS_TABRIX_REPAIR_MESSAGE_DIGEST_H_

#include <string>
#include <string_view>

namespace tabrix_cli {

// Lower-case hex of the SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_REPAIR_MESSAGE_DIGEST_H_
