// The tool's exit codes, the same for every command.
#ifndef TABRIX_TOOLS_TABRIX_CLI_EXIT_CODES_H_
#define TABRIX_TOOLS_TABRIX_CLI_EXIT_CODES_H_

namespace tabrix_cli {

// Every message asked for was delivered.
inline constexpr int kExitOk = 0;
// Some messages (or attachments) could not be opened, read or written.
inline constexpr int kExitIncomplete = 1;
// The command line is wrong, or its output would overwrite something:
// nothing was done.
inline constexpr int kExitUsage = 2;
// The folder file cannot be opened or scanned.
inline constexpr int kExitFolder = 3;

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_EXIT_CODES_H_
