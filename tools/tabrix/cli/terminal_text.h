// Text the tool prints on a terminal: header text made safe, cut to a
// column's width, counts in words.
#ifndef TABRIX_TOOLS_TABRIX_CLI_TERMINAL_TEXT_H_
#define TABRIX_TOOLS_TABRIX_CLI_TERMINAL_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace tabrix_cli {

// Text from outside (header fields, folder and file names, a server's
// words) is outside input: control characters (C0, DEL, C1), the controls
// that reorder text on screen (bidi embeddings, overrides, isolates and
// marks), format controls that show nothing (tag characters, the byte order
// mark, invisible operators) and bytes that are not UTF-8 become '?', so
// printing it can neither drive the terminal nor make text read other than
// it is. Tabs and line breaks (line and paragraph separators too) become
// blanks. The one rule for all the tool puts on a terminal; JSON keeps the
// text as it is, as data.
std::string Printable(std::string_view text);

// `text` (already Printable) cut to at most `width` terminal columns (wide
// characters take two, combining marks none), then padded with blanks to
// `width` when `pad` is set. A cut text ends in "...".
std::string FitWidth(std::string_view text, std::size_t width, bool pad);

// Text for a terminal, line by line: as Printable, but line breaks and tabs
// stay.
std::string PrintableLines(const std::string& text);

// "1 message", "2 messages".
std::string Count(std::uint64_t n, const char* singular, const char* plural);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_TERMINAL_TEXT_H_
