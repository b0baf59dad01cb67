// Text in a part's charset turned into UTF-8.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_CHARSET_TEXT_H_
#define TABRIX_TOOLS_TABRIX_MAIL_CHARSET_TEXT_H_

#include <string>
#include <string_view>

namespace tabrix_cli {

// `bytes` in `charset` (a MIME charset name, empty for none) as UTF-8. Text
// with no charset or one the system does not know is taken as UTF-8 when it
// is valid UTF-8 and as windows-1252 otherwise, as mail readers do; what
// cannot be converted becomes U+FFFD.
std::string ToUtf8(std::string_view bytes, const std::string& charset);

// `bytes` as UTF-8 where they are, each piece that is not (a stray byte, a
// cut or overlong sequence, a surrogate) one U+FFFD, as Unicode recommends.
std::string Utf8OrReplacement(std::string_view bytes);

// Header text shown to people: `bytes` in `charset` (an encoded word's, or
// the charset the message declares; empty for none) as UTF-8. With no
// charset, UTF-8, or one the system does not know, the bytes are taken as
// UTF-8 and what is not becomes U+FFFD; never guessed as another charset,
// which would show as mojibake.
std::string HeaderTextToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_CHARSET_TEXT_H_
