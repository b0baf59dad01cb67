// A message's readable text, for reading a recovered message without a
// mail client: the first text/plain part that is not an attachment, decoded
// to UTF-8; else the first text/html part reduced to text.
#ifndef TABRIX_TOOLS_TABRIX_RUN_READABLE_TEXT_H_
#define TABRIX_TOOLS_TABRIX_RUN_READABLE_TEXT_H_

#include <optional>
#include <string>

#include "host/mime_message.h"

namespace tabrix_cli {

struct ReadableText {
  std::string text;          // UTF-8, line ends "\n"
  std::string content_type;  // of the part it came from
  std::string charset;       // as the part names it, may be empty
};

// nullopt when the message cannot be parsed or has no text part.
std::optional<ReadableText> MessageText(const MimeMessage& message);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_READABLE_TEXT_H_
