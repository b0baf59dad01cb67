// The charset a message declares for its text, read from its raw bytes: what
// 8-bit header text without encoded words is most likely written in.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_DECLARED_CHARSET_H_
#define TABRIX_TOOLS_TABRIX_MAIL_DECLARED_CHARSET_H_

#include <string>
#include <string_view>

namespace tabrix_cli {

// The charset parameter of the message's own Content-Type, else that of its
// first text part (depth first) that names one; "" for none.
std::string DeclaredCharset(std::string_view message);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_DECLARED_CHARSET_H_
