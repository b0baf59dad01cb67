// One field of a message's header read from its raw bytes (folded lines
// joined): for the fields the tool needs from the bytes it writes, which
// for a deleted message are the repaired ones and not what the MIME
// library parsed.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_HEADER_FIELD_TEXT_H_
#define TABRIX_TOOLS_TABRIX_MAIL_HEADER_FIELD_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace tabrix_cli {

// The raw value of the first field named `name` (ASCII case ignored) in the
// header, blanks around it trimmed; nullopt when there is none.
std::optional<std::string> RawHeaderField(std::string_view message, std::string_view name);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_HEADER_FIELD_TEXT_H_
