// The recovery library as the tool uses it: a folder opened from its path
// as a given kind, with the scan's progress reported and Ctrl-C noticed,
// and messages read into memory in pieces.
#ifndef TABRIX_TOOLS_TABRIX_HOST_LIBRARY_FOLDER_H_
#define TABRIX_TOOLS_TABRIX_HOST_LIBRARY_FOLDER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "tabrix/recovery.h"

namespace tabrix_cli {

// Opens and scans `path` as `kind`, with the library's rejoin of cut
// chains when `rejoin`. `progress`, when given, hears the scan's percentage
// now and then; the scan stops (kCancelled) when Ctrl-C comes.
tabrix::Result<tabrix::Folder> OpenLibraryFolder(const std::string& path, tabrix::FolderKind kind,
                                                 bool rejoin,
                                                 const std::function<void(int)>& progress);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_HOST_LIBRARY_FOLDER_H_
