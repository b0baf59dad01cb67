// Text the tool prints or uses as a name: terminal-safe header text, dates,
// and the index-based names of output files.
#ifndef TABRIX_TOOLS_TABRIX_TEXT_FORMAT_H_
#define TABRIX_TOOLS_TABRIX_TEXT_FORMAT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mime_access.h"

namespace tabrix_cli {

// Header text from a message is outside input: control characters (C0, DEL,
// C1) and bytes that are not UTF-8 become '?', so printing it cannot drive
// the terminal. Tabs and line breaks become blanks.
std::string Printable(std::string_view text);

// `text` cut to at most `width` characters (UTF-8 aware), then padded with
// blanks to `width` when `pad` is set. A cut text ends in "...".
std::string FitWidth(std::string_view text, std::size_t width, bool pad);

// "2004-03-01 12:34:56 +0100", in the message's own zone.
std::optional<std::string> ReadableDate(const MailDate& date);
// "2004-03-01T12:34:56+01:00" (ISO 8601).
std::optional<std::string> IsoDate(const MailDate& date);
// "Mon Mar  1 11:34:56 2004" in UTC, for an mbox "From " line.
std::optional<std::string> MboxDate(const MailDate& date);

// "00042.eml": the message's index, never anything from the message.
std::string MessageFileName(std::uint32_t index);
// "00042-03.pdf": message and attachment indexes, with the attachment's own
// extension when it is short and plain (letters and digits), else ".bin".
std::string AttachmentFileName(std::uint32_t message, std::uint32_t attachment,
                               const std::optional<std::string>& original_name);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_TEXT_FORMAT_H_
