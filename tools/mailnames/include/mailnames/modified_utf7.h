// IMAP's modified UTF-7 (RFC 3501, 5.1.3): the form mailbox names take on
// the wire and, in a Maildir++ tree, on disk.
#ifndef TABRIX_TOOLS_MAILNAMES_MODIFIED_UTF7_H_
#define TABRIX_TOOLS_MAILNAMES_MODIFIED_UTF7_H_

#include <string>
#include <string_view>

namespace tabrix_mailnames {

// UTF-8 to modified UTF-7; a byte that is not UTF-8 counts as U+FFFD.
std::string ModifiedUtf7(std::string_view utf8);

}  // namespace tabrix_mailnames

#endif  // TABRIX_TOOLS_MAILNAMES_MODIFIED_UTF7_H_
