// `--as dbx|mbx`: the library picks a folder's kind by its file name, so a
// file is read as the other kind through a symbolic link of the right name
// in a private temporary directory, removed as soon as the scan is over.
#ifndef TABRIX_TOOLS_TABRIX_FOLDER_ALIAS_H_
#define TABRIX_TOOLS_TABRIX_FOLDER_ALIAS_H_

#include <string>

#include "folder_sniff.h"

namespace tabrix_cli {

class FolderAlias {
 public:
  FolderAlias() = default;
  ~FolderAlias() { Remove(); }
  FolderAlias(const FolderAlias&) = delete;
  FolderAlias& operator=(const FolderAlias&) = delete;

  // Makes the link to `path` for `kind`. False with the reason in *error.
  bool Make(const std::string& path, FolderKind kind, std::string* error);
  // The name to give the library.
  const std::string& path() const { return link_; }
  // Removes the link and its directory (also safe to call twice).
  void Remove();

  // Removes the one alias alive, if any: for an interrupt during the scan.
  static void RemoveActive();

 private:
  std::string directory_;
  std::string link_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_FOLDER_ALIAS_H_
