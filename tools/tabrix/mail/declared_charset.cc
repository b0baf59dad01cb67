#include "mail/declared_charset.h"

#include <optional>
#include <unordered_set>

#include "mail/ascii_text.h"
#include "mail/header_field_text.h"
#include "mail/mime_layout.h"

namespace tabrix_cli {
namespace {

std::string_view WithoutBreak(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Whether `line` opens a part of one of the boundaries open: "--B", blanks
// after it allowed ("--B--" closes one).
bool OpensPart(std::string_view line, const std::unordered_set<std::string>& boundaries) {
  if (line.size() < 2 || line[0] != '-' || line[1] != '-') return false;
  line.remove_prefix(2);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  // A look-up, not a walk over them: a message may open many.
  return boundaries.count(std::string(line)) > 0;
}

struct EntityType {
  bool text = false;
  std::optional<std::string> charset;
  std::optional<std::string> boundary;  // a multipart's
};

EntityType TypeOf(std::string_view header) {
  EntityType type;
  const std::optional<std::string> value = RawHeaderField(header, "Content-Type");
  if (!value) return type;
  const std::string lowered = AsciiLowered(*value);
  type.text = lowered.rfind("text/", 0) == 0;
  type.charset = ParameterOf(*value, "charset");
  if (lowered.rfind("multipart/", 0) == 0) type.boundary = BoundaryOf(*value);
  return type;
}

}  // namespace

std::string DeclaredCharset(std::string_view message) {
  const EntityType top = TypeOf(message);
  if (top.charset) return *top.charset;
  if (!top.boundary) return "";
  std::unordered_set<std::string> boundaries{*top.boundary};
  // Line by line through the body: each line that opens a part is followed
  // by that part's header.
  std::size_t at = message.find("\n\n");
  const std::size_t crlf = message.find("\r\n\r\n");
  if (crlf != std::string_view::npos && (at == std::string_view::npos || crlf < at)) at = crlf;
  if (at == std::string_view::npos) return "";
  while (at < message.size()) {
    std::size_t end = message.find('\n', at);
    end = end == std::string_view::npos ? message.size() : end + 1;
    const std::string_view line = WithoutBreak(message.substr(at, end - at));
    at = end;
    if (!OpensPart(line, boundaries)) continue;
    const EntityType part = TypeOf(message.substr(at));
    if (part.text && part.charset) return *part.charset;
    if (part.boundary) boundaries.insert(*part.boundary);
  }
  return "";
}

}  // namespace tabrix_cli
