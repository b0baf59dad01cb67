// Options more than one command takes, declared one way, and the start
// every one-message command shares.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_OPTIONS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_OPTIONS_H_

#include <string>

#include "cli/reporter.h"
#include "cli/std_out.h"
#include "commands/command.h"
#include "output/run_outputs.h"
#include "run/message_record.h"
#include "run/named_message.h"
#include "run/store_plan.h"

namespace tabrix_cli {

// What every one-message command is given about the folder file.
struct FolderOptions {
  std::string folder;
  std::string as;  // --as: "dbx", "mbx", or empty (the library judges)
  bool no_rejoin = false;  // --no-rejoin: each chain on its own
};

// FOLDER, --as and --no-rejoin.
void DeclareFolder(OptionList& options, FolderOptions& folder);
// PATH..., --as, -r, -j and --no-rejoin: what `list` and `extract` read.
void DeclareReadRequest(OptionList& options, ReadRequest& request);

// Which command the outputs are declared for: their help says where a
// folder's messages go.
enum class OutputsFor { kExtract, kImage };
// -o, --mbox, --maildir, --raw, --dedupe, --json, --resume and (where the
// IMAP delivery is built) --imap with its options.
void DeclareOutputs(OptionList& options, OutputRequest& request, OutputsFor command);

// The folder opened and the message `index` names found (run/named_message.h).
int OpenNamed(const FolderOptions& folder, const std::string& index, Reporter& reporter,
              NamedMessage* named);
// The same, and the message read into its record as `list` and `extract`
// read it (ForOneMessage). Gives kExitOk, else the exit code, the reason
// said.
int OpenNamedRecord(const FolderOptions& folder, const std::string& index, Reporter& reporter,
                    StdOut& out, NamedMessage* named, MessageRecord* record);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_COMMON_OPTIONS_H_
