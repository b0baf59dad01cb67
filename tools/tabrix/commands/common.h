// Steps every command shares: saying what went wrong, opening the folder,
// opening the one message a command is about.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_H_

#include <cstdint>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/open_folder.h"
#include "progress.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

// "tabrix: TEXT" on stderr, above the progress bar if one is shown.
void Complain(Progress& progress, const std::string& text);

// The text of the last Complain, for a --json error report.
const std::string& LastComplaint();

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

// The start of every one-message command: opens the folder and then the
// message the index names. Gives kExitOk, else the command's exit code
// (kExitFolder when the folder cannot be opened) with the reason said.
int OpenFolderAndMessage(const FolderOptions& folder, const std::string& index_text,
                         Progress& progress, NamedMessage* named);

// "found 40 messages", then " and 5 fragments (chains whose start is lost)"
// and " and 1 empty record (no bytes)" when there are any.
std::string FoundWords(std::uint64_t messages, std::uint64_t fragments, std::uint64_t empty);

// Ends the command when Ctrl-C came: what was written to standard output
// goes out, then the process ends by the signal.
void EndIfInterrupted();

// Says why standard output failed (when it did) and returns false then.
bool StdoutWritten(Progress& progress);

// With --json, the error document for the last complaint on standard
// output. Returns `exit_code`.
int FailWithJson(bool json, const std::string& command, const std::string& folder, int exit_code);

// "N message" or "N messages".
std::string Count(std::uint64_t n, const char* singular, const char* plural);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_H_
