// Parts the MIME library did not reach. It stops following multiparts
// nested too deep, and may then hand out no leaf at all: the tool says so
// rather than showing a message with nothing in it.
#ifndef TABRIX_TOOLS_TABRIX_HOST_MIME_REACH_H_
#define TABRIX_TOOLS_TABRIX_HOST_MIME_REACH_H_

#include <optional>
#include <string>
#include <string_view>

#include "host/mime_message.h"

namespace tabrix_cli {

// Why parts of a parsed message were not reached, or nullopt when nothing
// points to missing parts. `bytes` are the ones it was parsed from.
std::optional<std::string> UnreachedParts(const MimeMessage& message, std::string_view bytes);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_HOST_MIME_REACH_H_
