// The tool's commands. Each returns the process's exit code (exit_codes.h)
// and writes its own messages.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_

#include <string>

namespace tabrix_cli {

// What every command is given about the folder file.
struct FolderOptions {
  std::string folder;
  std::string as;  // --as: "dbx", "mbx", or empty (by the file's name)
};

struct ListOptions : FolderOptions {
  bool json = false;
};

struct ExtractOptions : FolderOptions {
  std::string directory;  // -o: one NNNNN.eml per message
  std::string mbox;       // --mbox: one mboxrd file, "-" for standard output
  bool json = false;
  bool resume = false;  // keep outputs that are already complete, write the rest
};

struct MessageOptions : FolderOptions {
  std::string index;
};

struct SaveAttachmentsOptions : FolderOptions {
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
