// Saying what went wrong: "tabrix: TEXT" on stderr, above the progress bar
// if one is shown; and the end of a command that Ctrl-C or a failed
// standard output cuts short.
#ifndef TABRIX_TOOLS_TABRIX_CLI_REPORTER_H_
#define TABRIX_TOOLS_TABRIX_CLI_REPORTER_H_

#include <string>

#include "cli/progress.h"

namespace tabrix_cli {

// "tabrix: TEXT" on stderr, above the progress bar if one is shown.
void Complain(Progress& progress, const std::string& text);

// The text of the last Complain, for a --json error report.
const std::string& LastComplaint();

// Ends the command when Ctrl-C came: what was written to standard output
// goes out, then the process ends by the signal.
void EndIfInterrupted();

// Says why standard output failed (when it did) and returns false then.
bool StdoutWritten(Progress& progress);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_REPORTER_H_
