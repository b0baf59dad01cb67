// Folder names as IMAP servers take them: each level in modified UTF-7
// (mailnames/modified_utf7.h), the levels joined by the server's separator.
#ifndef TABRIX_TOOLS_IMAP_MAILBOX_NAME_H_
#define TABRIX_TOOLS_IMAP_MAILBOX_NAME_H_

#include <string>
#include <vector>

namespace tabrix_imap {

// The mailbox for a store folder: INBOX for the store's Inbox without a
// prefix; else the prefix's levels (split at '/'), then the folder's, each
// encoded, a separator inside a level replaced by '_' so that it does not
// make a level of its own.
std::string MailboxFor(const std::vector<std::string>& folder, bool inbox,
                       const std::string& prefix, char separator);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_MAILBOX_NAME_H_
