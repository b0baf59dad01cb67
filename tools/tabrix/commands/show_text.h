// tabrix show --text: a message's readable text, decoded to UTF-8, so that a
// recovered message can be read without a mail client.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_SHOW_TEXT_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_SHOW_TEXT_H_

#include <string>

#include "cli/std_out.h"
#include "commands/common_options.h"

namespace tabrix_cli {

struct ShowOptions : FolderOptions {
  std::string index;
  bool text = false;  // --text: the readable text alone
};

int RunShowText(const ShowOptions& options, StdOut& out);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_SHOW_TEXT_H_
