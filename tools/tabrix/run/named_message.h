// The one message a command is about: the folder opened and judged, the
// index checked, the message's chain built.
#ifndef TABRIX_TOOLS_TABRIX_RUN_NAMED_MESSAGE_H_
#define TABRIX_TOOLS_TABRIX_RUN_NAMED_MESSAGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "cli/progress.h"
#include "run/open_folder.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

// The message a command names by `index_text`. On failure says why and sets
// *exit_code: kExitUsage for an index that is malformed or out of range,
// kExitIncomplete for a message that cannot be opened.
std::optional<tabrix::Message> OpenNamedMessage(const tabrix::Folder& folder,
                                                const std::string& path,
                                                const std::string& index_text, Progress& progress,
                                                std::uint32_t* index, int* exit_code);

// What a one-message command works on.
struct NamedMessage {
  FolderFacts facts;
  std::uint32_t index = 0;
  tabrix::Message message;
};

// The start of every one-message command: opens the folder at `path` (as
// `as` when given) and then the message the index names. Gives kExitOk,
// else the command's exit code (kExitFolder when the folder cannot be
// opened) with the reason said.
int OpenFolderAndMessage(const std::string& path, std::optional<tabrix::FolderKind> as,
                         const std::string& index_text, Progress& progress, NamedMessage* named);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_NAMED_MESSAGE_H_
