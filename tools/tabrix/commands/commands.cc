#include "commands/commands.h"

namespace tabrix_cli {

std::vector<std::unique_ptr<Command>> AllCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(MakeListCommand());
  commands.push_back(MakeExtractCommand());
  commands.push_back(MakeCatCommand());
  commands.push_back(MakeShowCommand());
#ifdef TABRIX_WITH_MIME
  commands.push_back(MakeSaveAttachmentsCommand());
#endif
#if defined(TABRIX_WITH_IMAGE)
  commands.push_back(MakeImageCommand());
#endif
  return commands;
}

}  // namespace tabrix_cli
