// Opening the folder a command names: the file is looked at first (only a
// regular file or a block device), its content judged, then scanned as the
// kind its name or --as gives, and the scan's result told honestly.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_OPEN_FOLDER_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_OPEN_FOLDER_H_

#include "commands/commands.h"
#include "folder_file.h"
#include "folder_sniff.h"
#include "progress.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

struct FolderFacts {
  tabrix::FolderKind kind = tabrix::FolderKind::kDbx;  // how it was read
  FolderFile file;
  tabrix::Folder folder;
};

// Checks, scans and judges the folder. On failure says why and returns
// false (the command then exits with kExitFolder). Ctrl-C during the scan
// ends the process (nothing has been written by then).
bool OpenFolder(const FolderOptions& options, Progress& progress, FolderFacts* facts);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_OPEN_FOLDER_H_
