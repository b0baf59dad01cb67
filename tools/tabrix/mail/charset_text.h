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

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_CHARSET_TEXT_H_
