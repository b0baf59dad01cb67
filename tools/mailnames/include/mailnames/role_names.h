// The store folders that an IMAP account has a special-use mailbox for
// (RFC 6154): the mail client names them in the language it was installed
// in, as it names the Inbox (inbox_names.h).
#ifndef TABRIX_TOOLS_MAILNAMES_ROLE_NAMES_H_
#define TABRIX_TOOLS_MAILNAMES_ROLE_NAMES_H_

#include <string_view>

namespace tabrix_mailnames {

enum class SpecialFolder { kNone, kSent, kDrafts, kDeleted };

// What `name` (UTF-8, a folder file's name without its extension or the
// name a folder records) is, in one of the client's languages; ASCII case
// and white space at either end ignored.
SpecialFolder SpecialFolderOf(std::string_view name);

// The special-use attribute of its mailbox: "\Sent", "\Drafts", "\Trash";
// empty for kNone.
std::string_view SpecialUseOf(SpecialFolder folder);

}  // namespace tabrix_mailnames

#endif  // TABRIX_TOOLS_MAILNAMES_ROLE_NAMES_H_
