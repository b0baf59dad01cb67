// The folder's marks as mbox readers take them, the lines the mbox output
// puts before a message's bytes (and the web page's mbox too).
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_MBOX_STATUS_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_MBOX_STATUS_H_

#include <string>
#include <string_view>

#include "run/tree_marks.h"

namespace tabrix_cli {

// "Status: RO" for a message read, "X-Status:" with A (answered) and F
// (flagged), in the message's own line break. Nothing for a message
// without marks (a reader calls it new).
std::string StatusLines(const MailMarks& marks, std::string_view message);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_MBOX_STATUS_H_
