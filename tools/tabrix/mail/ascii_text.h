// ASCII case for the names mail is made of (field names, MIME types,
// charsets, HTML tags, file endings): they compare without regard to ASCII
// case, and every other byte, UTF-8 included, stays as it is.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_ASCII_TEXT_H_
#define TABRIX_TOOLS_TABRIX_MAIL_ASCII_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tabrix_cli {

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

inline bool EqualsAsciiCaseless(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Where `needle` (in lower case) first stands in `text` at or after `from`,
// in any ASCII case; npos when it does not. Copies nothing, so a search over
// a long text from many places stays linear in what it looks at.
inline std::size_t FindAsciiCaseless(std::string_view text, std::string_view needle,
                                     std::size_t from = 0) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (std::size_t at = from; at < text.size() && text.size() - at >= needle.size(); ++at) {
    if (AsciiLower(text[at]) != needle[0]) continue;
    if (EqualsAsciiCaseless(text.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_ASCII_TEXT_H_
