#include "mail/header_field_text.h"

#include "mail/ascii_text.h"

namespace tabrix_cli {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

}  // namespace

std::optional<std::string> RawHeaderField(std::string_view message, std::string_view name) {
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t end = message.find('\n', at);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;  // the header ends
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && line.front() != ' ' && line.front() != '\t' &&
        EqualsAsciiCaseless(line.substr(0, colon), name)) {
      std::string value(line.substr(colon + 1));
      // Folded lines belong to the field.
      for (at = end + 1; at < message.size() && (message[at] == ' ' || message[at] == '\t');) {
        std::size_t next = message.find('\n', at);
        if (next == std::string_view::npos) next = message.size();
        // Unfolding takes out the line break only.
        std::string_view folded = message.substr(at, next - at);
        if (!folded.empty() && folded.back() == '\r') folded.remove_suffix(1);
        value += folded;
        at = next + 1;
      }
      return Trimmed(value);
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace tabrix_cli
