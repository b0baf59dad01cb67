#include "mime_reach.h"

#include <cctype>

#include "mime_access.h"

namespace tabrix_cli {

std::optional<std::string> UnreachedParts(CFolderMessage* message) {
  if (CountLeafParts(message) > 0) return std::nullopt;
  std::string type = HeaderText(message, "Content-Type").value_or("");
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t start = type.find_first_not_of(" \t");
  if (start == std::string::npos || type.compare(start, 10, "multipart/") != 0) return std::nullopt;
  return "the message is multipart, but the MIME library reached none of its parts: they are "
         "nested deeper than it follows, or their boundaries are broken; `tabrix cat` gives the "
         "raw bytes";
}

}  // namespace tabrix_cli
