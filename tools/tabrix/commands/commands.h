// The tool's commands. A new command is a class of command.h in a file of
// its own and one line in AllCommands (commands.cc).
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_

#include <memory>
#include <vector>

#include "commands/command.h"

namespace tabrix_cli {

// Every command this build has, in the order --help lists them
// (save-attachments needs the MIME library).
std::vector<std::unique_ptr<Command>> AllCommands();

std::unique_ptr<Command> MakeListCommand();
std::unique_ptr<Command> MakeExtractCommand();
std::unique_ptr<Command> MakeCatCommand();
std::unique_ptr<Command> MakeShowCommand();
std::unique_ptr<Command> MakeSaveAttachmentsCommand();
std::unique_ptr<Command> MakeImageCommand();

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_
