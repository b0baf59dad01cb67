// The names a store's Inbox goes by: the mail client names its folder files
// and records its folders in the language it was installed in, so a German
// store's Inbox is Posteingang.dbx.
#ifndef TABRIX_TOOLS_MAILNAMES_INBOX_NAMES_H_
#define TABRIX_TOOLS_MAILNAMES_INBOX_NAMES_H_

#include <string_view>

namespace tabrix_mailnames {

// Whether `name` (UTF-8: a folder file's name without its extension, or the
// name a folder records for itself) is the Inbox's in one of the client's
// languages. Letters of ASCII are compared without case; white space at
// either end is ignored.
bool IsInboxName(std::string_view name);

}  // namespace tabrix_mailnames

#endif  // TABRIX_TOOLS_MAILNAMES_INBOX_NAMES_H_
