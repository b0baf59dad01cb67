#include "commands/common_options.h"

#include "cli/exit_codes.h"

namespace tabrix_cli {
namespace {

constexpr const char* kPathsHelp =
    "folder files, or directories of a mail store (their .dbx and .mbx files; the other files "
    "are named as holding no mail)";
constexpr const char* kNoRejoinHelp =
    "read each .dbx chain on its own: a message cut at a lost block is not rejoined with the "
    "fragment that holds its tail";

}  // namespace

void DeclareFolder(OptionList& options, FolderOptions& folder) {
  options.Argument("FOLDER", &folder.folder, kFolderHelp);
  options.Choice("--as", &folder.as, {"dbx", "mbx"}, kAsHelp);
  options.Flag("--no-rejoin", &folder.no_rejoin, kNoRejoinHelp);
}

void DeclareReadRequest(OptionList& options, ReadRequest& request) {
  options.Arguments("PATH", &request.paths, kPathsHelp);
  options.Choice("--as", &request.as, {"dbx", "mbx"},
                 std::string(kAsHelp) + " (one folder file only)");
  options.Flag("-r,--recursive", &request.recursive, "read the sub-directories of a directory too");
  options.Number("-j,--jobs", &request.jobs, 1, 64, "read N folders at once (default 1)");
  options.Flag("--no-rejoin", &request.no_rejoin, kNoRejoinHelp);
}

int OpenNamed(const FolderOptions& folder, const std::string& index, Reporter& reporter,
              NamedMessage* named) {
  return OpenFolderAndMessage(folder.folder, KindAsked(folder.as), !folder.no_rejoin, index,
                              reporter, named);
}

int OpenNamedRecord(const FolderOptions& folder, const std::string& index, Reporter& reporter,
                    StdOut& out, NamedMessage* named, MessageRecord* record) {
  if (const int code = OpenNamed(folder, index, reporter, named); code != kExitOk) return code;
  *record = ReadRecord(named->message, ForOneMessage());
  EndIfInterrupted(out);
  return kExitOk;
}

}  // namespace tabrix_cli
