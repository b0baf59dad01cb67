// The few header fields that a folder's own structures repeat (subject,
// sender, recipient, dates), read from a message's text.
#ifndef TABRIX_TOOLS_FORGE_HEADERS_H_
#define TABRIX_TOOLS_FORGE_HEADERS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace forge {

struct HeaderSummary {
  std::string subject;  // unfolded raw value
  std::string from_name, from_address;
  std::string to_name, to_address;
  std::string message_id;
  std::int64_t date = 0;  // 0 when missing or not understood
};

HeaderSummary SummariseHeaders(std::string_view text);

// Turns bare LF line ends into CRLF.
std::string WithCrlf(std::string_view text);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_HEADERS_H_
