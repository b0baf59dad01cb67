// A store folder's Maildir++ folder: the directory ".NAME" beside the
// Maildir's own cur/, new/ and tmp/, which IMAP servers with that layout
// serve as mailbox NAME. NAME is the folder's levels (sub-directories, then
// the file's name) joined by '.', the hierarchy separator of the layout;
// each level is the safe file name (SafeName) with every '.' turned into
// '_' (so a news group comp.lang.c is the one mailbox comp_lang_c, not
// three levels) and a leading '~' too (servers take it for a home
// directory), then written in IMAP's modified UTF-7, as the layout stores
// names ("Entwürfe" is ".Entw&APw-rfe"). A name that would not fit one
// directory entry (nested levels of non-ASCII names, which the encoding
// makes longer) loses characters at the end of its longest level until it
// does.
#ifndef TABRIX_TOOLS_TABRIX_RUN_MAILDIR_NAME_H_
#define TABRIX_TOOLS_TABRIX_RUN_MAILDIR_NAME_H_

#include <string>
#include <vector>

#include "run/store_discovery.h"

namespace tabrix_cli {

// NAME for these levels (without the leading '.').
std::string MaildirFolderName(const std::vector<std::string>& levels);

// Sets maildir_name of every folder but the Inbox: NAME, made unique in the
// run without regard to ASCII case by " (2)", " (3)"...; a first level that
// is "INBOX" in any case gets " (2)" as well, since servers take it for the
// Inbox's own mailbox.
void NameMaildirFolders(std::vector<StoreFolder>* folders);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_MAILDIR_NAME_H_
