// Opening the folder a command names: the file is looked at first (only a
// regular file or a block device), its content judged, then scanned as the
// kind its name or --as gives, and the scan's result told honestly.
#ifndef TABRIX_TOOLS_TABRIX_RUN_OPEN_FOLDER_H_
#define TABRIX_TOOLS_TABRIX_RUN_OPEN_FOLDER_H_

#include <optional>
#include <string>

#include "cli/progress.h"
#include "run/folder_sniff.h"
#include "run/path_facts.h"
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
// `as`: the kind --as asks for, else the one the file's name gives.
bool OpenFolder(const std::string& path, std::optional<tabrix::FolderKind> as, Progress& progress,
                FolderFacts* facts);

// The kind --as names ("dbx", "mbx"), nullopt for none.
std::optional<tabrix::FolderKind> KindAsked(const std::string& as);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_OPEN_FOLDER_H_
