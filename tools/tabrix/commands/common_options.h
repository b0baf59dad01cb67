// Options more than one command takes, declared one way.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_OPTIONS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_OPTIONS_H_

#include <string>

#include "commands/command.h"
#include "run/store_plan.h"

namespace tabrix_cli {

// What every one-message command is given about the folder file.
struct FolderOptions {
  std::string folder;
  std::string as;  // --as: "dbx", "mbx", or empty (the library judges)
};

// FOLDER and --as.
void DeclareFolder(OptionList& options, FolderOptions& folder);
// PATH..., --as, -r and -j: what `list` and `extract` read.
void DeclareReadRequest(OptionList& options, ReadRequest& request);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_OPTIONS_H_
