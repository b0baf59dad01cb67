// A mail store given as paths: folder files named directly, and the
// directories whose files are the store's folders (sub-directories only
// when asked). Every file of a directory is accounted for: a folder to
// read, or a file that holds no mail, with the reason.
#ifndef TABRIX_TOOLS_TABRIX_RUN_STORE_DISCOVERY_H_
#define TABRIX_TOOLS_TABRIX_RUN_STORE_DISCOVERY_H_

#include <memory>
#include <string>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix_cli {

class FolderDoor;

struct StoreFolder {
  std::string path;                                    // to open
  tabrix::FolderKind kind = tabrix::FolderKind::kDbx;  // by its name (kAuto: it names none)
  std::string name;  // for outputs: a plain, safe name, unique in the run
  // The sub-directories walked into, then the file's name without its
  // extension.
  std::vector<std::string> levels;
  // The store's Inbox (at most one in a run): a Maildir gets its messages
  // in its own cur/, where IMAP servers find INBOX.
  bool inbox = false;
  // Any other folder's Maildir++ folder, without its leading '.' (see
  // run/maildir_name.h); unique in the run.
  std::string maildir_name;
  // Found in a directory by its content, under a name that says no folder
  // (an .idx, a .bak): the run says so.
  bool by_content = false;
  // How it is opened and read when it is no folder file of its own path
  // (a folder a disk holds); null: through the library, by its path.
  std::shared_ptr<const FolderDoor> door;
  // --mbox's file below its directory when it is not NAME.mbox (a disk's
  // folder, by the levels a mail client shows).
  std::string mbox_name;
};

// Why a .dbx whose first five bytes are `head` holds no mail ("holds no
// mail: ..."), or empty for a message folder or a file without the
// signature (a folder that may have lost its header).
std::string DbxHeadNoMail(const unsigned char (&head)[5]);

struct StoreOther {
  std::string path;
  std::string why;  // "holds no mail: ...", "not read: ..."
};

struct Store {
  std::vector<StoreFolder> folders;  // in the order given, each directory in name order
  std::vector<StoreOther> others;
  std::vector<std::string> errors;  // paths that cannot be read at all, with the reason
};

// Paths named directly are taken as folders whatever they are called (the
// library then judges them); files found in a directory are folders when
// their extension is .dbx or .mbx and their content does not show another
// kind of file. Symbolic links inside a directory are not followed. The
// store's Inbox is the folder not below a sub-directory that says it is one
// (run/store_inbox.h).
// kind of file, or whatever their name when their content is a folder's.
// Symbolic links inside a directory are not followed. A file or directory
// reached twice (named, and inside a directory named) is read once.
Store DiscoverStore(const std::vector<std::string>& paths, bool recursive);

// A name from the store, made safe to use as one file name: no '/', no
// control characters, no leading dot, valid UTF-8, at most 100 bytes; never
// empty, "." or "..".
std::string SafeName(const std::string& name);

// Output names for a folder: "NAME" (its directory of .eml files) and
// "NAME.mbox" (or its own mbox_name).
std::string MboxNameOf(const StoreFolder& folder);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_STORE_DISCOVERY_H_
