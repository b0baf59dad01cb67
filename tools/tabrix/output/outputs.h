// The outputs an `extract` run writes into, made from what the command line
// asks for one folder. A new kind of output is one more class of
// message_output.h and one more line here.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_OUTPUTS_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_OUTPUTS_H_

#include <memory>
#include <string>
#include <vector>

#include "cli/reporter.h"
#include "cli/std_out.h"
#include "output/message_output.h"

namespace tabrix_cli {

// Where one folder's messages go: the paths for this folder (the command
// line's own, or in a store run the folder's DIR/NAME, DIR/NAME.mbox and
// Maildir++ folder), empty for an output not asked for.
struct OutputTargets {
  std::string directory;       // -o: one NNNNN.eml per message
  std::string mbox;            // --mbox: one mboxrd file, "-" for standard output
  std::string maildir;         // --maildir
  std::string maildir_folder;  // its Maildir++ folder in a store run (none: the Inbox)
  bool resume = false;         // keep what an earlier run wrote completely
  bool json = false;           // standard output carries the report
  // --imap: the run's account (null: not asked for), the folder's name in
  // lines, its levels as the account's mailbox, whether it is the store's
  // Inbox, and the special use ("\\Sent") of the account's mailbox it goes
  // to instead where the account has one.
  std::shared_ptr<class ImapAccount> imap;
  std::string imap_name;
  std::vector<std::string> imap_folder;
  bool imap_inbox = false;
  std::string imap_special_use;
};

// The outputs, in the order each message goes into them.
std::vector<std::unique_ptr<MessageOutput>> MakeOutputs(const OutputTargets& targets, StdOut& out,
                                                        Reporter& reporter);

std::unique_ptr<MessageOutput> MakeEmlDirectory(const OutputTargets& targets, Reporter& reporter);
std::unique_ptr<MessageOutput> MakeMbox(const OutputTargets& targets, StdOut& out,
                                        Reporter& reporter);
std::unique_ptr<MessageOutput> MakeMaildir(const OutputTargets& targets, Reporter& reporter);
std::unique_ptr<MessageOutput> MakeImap(const OutputTargets& targets, Reporter& reporter);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_OUTPUTS_H_
