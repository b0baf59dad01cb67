// What the recovery library reports, said in words for people.
#ifndef TABRIX_TOOLS_TABRIX_HOST_LIBRARY_WORDS_H_
#define TABRIX_TOOLS_TABRIX_HOST_LIBRARY_WORDS_H_

#include <string>

#include "tabrix/recovery.h"

namespace tabrix_cli {

// Why the folder at `path` could not be opened and scanned. For "cannot be
// opened" the system is asked again for its reason.
std::string FolderOpenFailure(const std::string& path, const tabrix::Status& status);

// Why a message of this kind cannot be opened: a fragment (the tail of a
// chain whose first block is lost) or a chain that could not be read.
std::string UnopenedWords(tabrix::MessageKind kind);

// Why reading a message failed.
std::string ReadFailure(const tabrix::Status& status);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_HOST_LIBRARY_WORDS_H_
