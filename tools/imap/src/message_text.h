// What delivery needs to know of a message's bytes: its Message-ID, its
// digest, its NUL bytes, and its size as a server counts it.
#ifndef TABRIX_TOOLS_IMAP_MESSAGE_TEXT_H_
#define TABRIX_TOOLS_IMAP_MESSAGE_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabrix_imap {

// The value of the first header field called `name` (ASCII case ignored),
// unfolded, without surrounding white space; nullopt when the header (the
// lines before the first empty one) has none or it is empty.
std::optional<std::string> HeaderValue(std::string_view message, std::string_view name);

// Lower-case hex SHA-256.
std::string Sha256Hex(std::string_view bytes);

// The message with "NAME: VALUE" as its first line, ended as its own first
// line is (CRLF, else LF).
std::string WithFieldOnTop(std::string_view message, std::string_view name, std::string_view value);

// The bytes of the fields the tool itself puts on top of a message (its
// recovery field, the digest field, kToolFields), counted in CRLF line
// ends as a server counts them, in a header as the server gives it.
std::uint64_t ToolFieldsSize(std::string_view header);
// The field names ToolFieldsSize counts.
inline constexpr const char* kRecoveryFieldName = "X-Tabrix-Recovered";

// The size a server gives for these bytes stored with CRLF line ends (each
// LF without a CR before it counts as two bytes).
std::uint64_t CrlfSize(std::string_view bytes);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_MESSAGE_TEXT_H_
