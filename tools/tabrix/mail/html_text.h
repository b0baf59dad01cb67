// An HTML body reduced to the text a reader would see: tags dropped (script
// and style with their content), block elements as line breaks, character
// references decoded, runs of blanks collapsed.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_HTML_TEXT_H_
#define TABRIX_TOOLS_TABRIX_MAIL_HTML_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tabrix_cli {

// `html` is UTF-8; so is the result.
// `steps`, when given, counts the bytes looked at: for tests, which hold it
// to the text's size.
std::string HtmlToText(std::string_view html, std::uint64_t* steps = nullptr);

// Appends code point `c` as UTF-8 (U+FFFD for what is no character).
void AppendUtf8(std::uint32_t c, std::string* out);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_HTML_TEXT_H_
