#include "commands/common_options.h"

namespace tabrix_cli {
namespace {

constexpr const char* kPathsHelp =
    "folder files, or directories of a mail store (their .dbx and .mbx files; the other files "
    "are named as holding no mail)";

}  // namespace

void DeclareFolder(OptionList& options, FolderOptions& folder) {
  options.Argument("FOLDER", &folder.folder, kFolderHelp);
  options.Choice("--as", &folder.as, {"dbx", "mbx"}, kAsHelp);
}

void DeclareReadRequest(OptionList& options, ReadRequest& request) {
  options.Arguments("PATH", &request.paths, kPathsHelp);
  options.Choice("--as", &request.as, {"dbx", "mbx"},
                 std::string(kAsHelp) + " (one folder file only)");
  options.Flag("-r,--recursive", &request.recursive, "read the sub-directories of a directory too");
  options.Number("-j,--jobs", &request.jobs, 1, 64, "read N folders at once (default 1)");
}

}  // namespace tabrix_cli
