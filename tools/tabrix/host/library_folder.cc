/*
 * Opens a folder with a callback that both reports the scan's progress as a percentage and tells
 * the library whether to go on.
 */
#include "host/library_folder.h"

#include "cli/interrupt.h"

namespace tabrix_cli {

tabrix::Result<tabrix::Folder> OpenLibraryFolder(const std::string& path, tabrix::FolderKind kind,
                                                 bool rejoin,
                                                 const std::function<void(int)>& progress) {
  tabrix::OpenOptions options;
  options.kind = kind;
  options.rejoin = rejoin;
  options.progress = [&progress](std::uint64_t done, std::uint64_t total) {
    // A total of 0 counts as finished, which avoids dividing by zero; 50 of 200 gives 25.
    if (progress) progress(total == 0 ? 100 : static_cast<int>(done * 100 / total));
    return !Interrupted();
  };
  return tabrix::Folder::Open(path, options);
}

}  // namespace tabrix_cli
