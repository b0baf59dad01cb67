// The tool's commands. Each returns the process's exit code (exit_codes.h)
// and writes its own messages.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_

#include <string>

namespace tabrix_cli {

struct ListOptions {
  std::string folder;
  bool json = false;
};

struct ExtractOptions {
  std::string folder;
  std::string directory;  // -o: one NNNNN.eml per message
  std::string mbox;       // --mbox: one mboxrd file
  bool json = false;
};

struct MessageOptions {
  std::string folder;
  std::string index;
};

struct SaveAttachmentsOptions {
  std::string folder;
  std::string index;
  std::string directory;
};

int RunList(const ListOptions& options);
int RunExtract(const ExtractOptions& options);
int RunCat(const MessageOptions& options);
int RunShow(const MessageOptions& options);
int RunSaveAttachments(const SaveAttachmentsOptions& options);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_
