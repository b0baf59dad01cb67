// The tool's commands. Each returns the process's exit code (cli/exit_codes.h)
// and writes its own messages.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_

#include <string>
#include <vector>

#include "run/store_plan.h"

namespace tabrix_cli {

// What every command is given about the folder file.
struct FolderOptions {
  std::string folder;
  std::string as;  // --as: "dbx", "mbx", or empty (by the file's name)
};

struct ListOptions : ReadRequest {
  bool json = false;
};

struct ExtractOptions : ReadRequest {
  std::string directory;  // -o: one NNNNN.eml per message (per folder: DIR/NAME/)
  std::string mbox;       // --mbox: one mboxrd file, "-" for standard output (DIR/NAME.mbox)
  std::string maildir;    // --maildir: a Maildir (per folder: DIR/.NAME)
  bool json = false;
  bool resume = false;  // keep outputs that are already complete, write the rest
  bool raw = false;     // the library's bytes untouched, deleted messages too
  bool dedupe = false;  // each message once, its most complete copy
};

struct MessageOptions : FolderOptions {
  std::string index;
  bool text = false;  // show --text: the readable text alone
};

struct SaveAttachmentsOptions : FolderOptions {
  std::string index;
  std::string directory;
};

int RunList(const ListOptions& options);
int RunExtract(const ExtractOptions& options);
int RunCat(const MessageOptions& options);
int RunShow(const MessageOptions& options);
int RunShowText(const MessageOptions& options);
int RunSaveAttachments(const SaveAttachmentsOptions& options);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_COMMANDS_H_
