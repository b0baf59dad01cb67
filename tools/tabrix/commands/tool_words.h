// What the tool says of itself, in one place for its --help and for its
// manual page (manual/): its summary, its exit codes, its promise about
// outputs and what this build leaves out.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_TOOL_WORDS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_TOOL_WORDS_H_

#include <string>
#include <vector>

namespace tabrix_cli {

inline constexpr const char* kToolSummary =
    "tabrix: recovers mail from damaged .dbx and .mbx folder files. It scans the whole file "
    "for message data, so folders with a lost header or index, deleted messages, unreadable "
    "sectors or a cut-off start still give their messages back.";

struct ExitCodeMeaning {
  int code;
  const char* meaning;
};

// Every exit code of every command, in order.
const std::vector<ExitCodeMeaning>& ExitCodeMeanings();

inline constexpr const char* kOutputsPromise =
    "a file is only ever created new (or, with --resume, continued when it holds exactly what "
    "the run writes), never through a symbolic link; the name an output is created under is "
    "never followed, directories above it resolve as usual.";

// What a build without some library leaves out, for --help; empty when
// nothing is left out.
std::string LeftOutOfThisBuild();

// What follows every --help: the exit codes and the outputs' promise.
std::string HelpFooter();

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_TOOL_WORDS_H_
