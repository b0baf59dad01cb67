// The one message a command is about: the folder opened and judged the way
// every command opens one (open_folder.h), the index checked, the message
// read into its record (message_record.h) as `list` and `extract` read it.
#ifndef TABRIX_TOOLS_TABRIX_RUN_NAMED_MESSAGE_H_
#define TABRIX_TOOLS_TABRIX_RUN_NAMED_MESSAGE_H_

#include <cstdint>
#include <string>

#include "cli/reporter.h"
#include "run/message_record.h"
#include "run/open_folder.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

// What a one-message command works on.
struct NamedMessage {
  FolderOpening opening;
  std::uint64_t index = 0;
  tabrix::Message message;
};

// How a one-message command reads its message into a record: as `list`
// and `extract` read it (a deleted message repaired), parsed for its
// summary.
RecordOptions ForOneMessage();

// The start of every one-message command: opens the folder at `path` (as
// `asked`, kAuto for the library's judgement; cut chains rejoined when
// `rejoin`), then finds the message the
// index names. Gives kExitOk, else the command's exit code
// with the reason said: kExitFolder when the folder cannot be opened,
// kExitUsage for an index that is malformed or out of range,
// kExitIncomplete for a message that cannot be opened. Ctrl-C during the
// scan ends the process (nothing has been written by then).
int OpenFolderAndMessage(const std::string& path, tabrix::FolderKind asked, bool rejoin,
                         const std::string& index_text, Reporter& reporter, NamedMessage* named);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_NAMED_MESSAGE_H_
