// Text the tool prints or uses as a name: terminal-safe header text, dates,
// and the index-based names of output files.
#ifndef TABRIX_TOOLS_TABRIX_TEXT_FORMAT_H_
#define TABRIX_TOOLS_TABRIX_TEXT_FORMAT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mail_date.h"

namespace tabrix_cli {

// Header text from a message is outside input: control characters (C0, DEL,
// C1), the controls that reorder text on screen (bidi embeddings, overrides,
// isolates and marks) and bytes that are not UTF-8 become '?', so printing it
// can neither drive the terminal nor make text read other than it is. Tabs
// and line breaks become blanks.
std::string Printable(std::string_view text);

// `text` (already Printable) cut to at most `width` terminal columns (wide
// characters take two, combining marks none), then padded with blanks to
// `width` when `pad` is set. A cut text ends in "...".
std::string FitWidth(std::string_view text, std::size_t width, bool pad);

// "2004-03-01 12:34:56 +0100", in the message's own zone.
std::optional<std::string> ReadableDate(const MailDate& date);
// "2004-03-01T12:34:56+01:00" (ISO 8601).
std::optional<std::string> IsoDate(const MailDate& date);
// "Mon Mar  1 11:34:56 2004" in UTC, for an mbox "From " line.
std::optional<std::string> MboxDate(const MailDate& date);

// Digits that every index below `count` fits in, at least `minimum`: names
// padded to it sort in index order.
int IndexWidth(std::uint64_t count, int minimum);

// "00042.eml": the message's index, never anything from the message, padded
// to `width` digits.
std::string MessageFileName(std::uint64_t index, int width = 5);
// "00042-03.pdf": message and attachment indexes, with the attachment's own
// extension when it is short and plain (letters and digits), else ".bin".
std::string AttachmentFileName(std::uint64_t message, std::uint32_t attachment,
                               const std::optional<std::string>& original_name,
                               int message_width = 5, int attachment_width = 2);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_TEXT_FORMAT_H_
