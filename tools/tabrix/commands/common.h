// Steps every command shares: saying what went wrong, opening the folder,
// opening the one message a command is about.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_H_

#include <cstdint>
#include <optional>
#include <string>

#include "folder_session.h"
#include "progress.h"

namespace tabrix_cli {

// "tabrix: TEXT" on stderr, above the progress bar if one is shown.
void Complain(Progress& progress, const std::string& text);

// Opens and scans `path`, showing the scan's progress. On failure says why
// and returns false (the command then exits with kExitFolder).
bool OpenFolder(FolderSession& session, const std::string& path, Progress& progress);

// The message a command names by `index_text`. On failure says why and sets
// *exit_code: kExitUsage for an index that is malformed or out of range,
// kExitIncomplete for a message that cannot be opened.
std::optional<MessageHandle> OpenNamedMessage(FolderSession& session, const std::string& folder,
                                              const std::string& index_text, Progress& progress,
                                              std::uint32_t* index, int* exit_code);

// The start of every one-message command: opens the folder (exit code
// kExitFolder when it cannot be) and then the message the index names.
std::optional<MessageHandle> OpenFolderAndMessage(FolderSession& session,
                                                  const std::string& folder,
                                                  const std::string& index_text,
                                                  Progress& progress, std::uint32_t* index,
                                                  int* exit_code);

// "N message" or "N messages".
std::string Count(std::uint64_t n, const char* singular, const char* plural);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_H_
