// What a file looks like from its first bytes, so that a folder given the
// wrong extension, or a file that is no folder at all, is called what it is
// instead of yielding "found 0 messages".
#ifndef TABRIX_TOOLS_TABRIX_RUN_FOLDER_SNIFF_H_
#define TABRIX_TOOLS_TABRIX_RUN_FOLDER_SNIFF_H_

#include <string>
#include <string_view>

#include "tabrix/recovery.h"

namespace tabrix_cli {

enum class Looks {
  kDbx,      // a .dbx header or .dbx data blocks
  kMbx,      // an .mbx header or .mbx message records
  kMbox,     // text that starts with a "From " line
  kMessage,  // text that starts with a mail header field
  kText,     // other text
  kZeros,    // nothing but zero bytes
  kEmpty,    // no bytes at all
  kUnknown,  // none of these (random or unknown data)
};

// Judges the first bytes of a file (the more, the surer; a megabyte is plenty).
Looks Sniff(std::string_view start);

// Reads the start of `path` and judges it; kUnknown when it cannot be read.
Looks SniffFile(const std::string& path);
// The same for `name` in the open directory `directory`, never through a
// symbolic link.
Looks SniffAt(int directory, const std::string& name);

// "an .mbx folder", "random or unknown data", ...: what follows "this looks like".
std::string LooksWords(Looks looks);

// True when `looks` is a folder of that kind.
bool IsKind(Looks looks, tabrix::FolderKind kind);

// ".dbx" or ".mbx".
const char* KindExtension(tabrix::FolderKind kind);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_FOLDER_SNIFF_H_
