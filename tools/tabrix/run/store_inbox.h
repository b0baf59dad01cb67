// Which folder of a store is its Inbox. A .dbx folder records the name it
// was created with (mailnames/recorded_name.h); the client names the file
// after the folder too, in its own language. Either names the Inbox
// (mailnames/inbox_names.h); a folder found below a sub-directory of the
// store is never the Inbox.
#ifndef TABRIX_TOOLS_TABRIX_RUN_STORE_INBOX_H_
#define TABRIX_TOOLS_TABRIX_RUN_STORE_INBOX_H_

#include <vector>

#include "run/store_discovery.h"

namespace tabrix_cli {

// Marks the store's Inbox: of the folders whose recorded name or file name
// names the Inbox, the one for which both do, else the first whose recorded
// name does, else the first whose file name does. At most one.
void MarkInbox(std::vector<StoreFolder>* folders);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_STORE_INBOX_H_
