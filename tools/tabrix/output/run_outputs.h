// What a run that writes messages is asked for, whatever its way in (folder
// files, a store, a disk image): the outputs, how each message is read for
// them, and which copies --dedupe leaves out. `extract` and `image` take
// these the same way, so that the same folder gives the same mail through
// either.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_RUN_OUTPUTS_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_RUN_OUTPUTS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/reporter.h"
#include "output/folder_extraction.h"
#include "output/outputs.h"
#include "run/message_record.h"
#include "run/run_report.h"

namespace tabrix_cli {

struct OutputRequest {
  std::string directory;  // -o: one NNNNN.eml per message (per folder: DIR/NAME/)
  std::string mbox;       // --mbox: one mboxrd file ("-": standard output), per folder DIR/NAME.mbox
  std::string maildir;    // --maildir: a Maildir (several folders: a Maildir++ tree)
  bool json = false;      // a report on standard output
  bool resume = false;    // keep outputs that are already complete, write the rest
  bool raw = false;       // the library's bytes untouched, deleted messages too
  bool dedupe = false;    // each message once, its most complete copy
  // --imap URL: into a mail account (tools/imap).
  std::string imap;
  std::string ca_file;
  bool insecure = false;
  bool imap_keep_names = false;  // no special-use mailboxes: the store's own names
  bool imap_trash = false;       // Deleted Items into the account's \Trash

  bool writing() const {
    return !directory.empty() || !mbox.empty() || !maildir.empty() || !imap.empty();
  }
  bool files() const { return !directory.empty() || !mbox.empty() || !maildir.empty(); }
};

// Whether the request can be run at all: what one option needs of another
// (--ca-file and --insecure go with --imap, the file must exist; --dedupe
// with an output). False, the reason said, when not.
bool CheckOutputRequest(const OutputRequest& request, Reporter& reporter);

// How each message is read for the outputs asked for: writing files needs
// no parse and no digest; a report needs the parse, an mbox's From line the
// sender, a report or --dedupe the digest.
RecordOptions ForWriting(const OutputRequest& request);

// Pass one of --dedupe: every message of the run, in its order, then the
// plan of which copies are left out.
class DedupePlanner {
 public:
  void Add(const std::string& label, const MessageRecord& record) {
    if (!record.opened() || !record.read_status.ok()) return;
    duplicates_.Add(label, record.index, record.print);
    seen_.emplace_back(label, record.index);
  }
  DedupePlan Plan() const {
    DedupePlan plan;
    for (const auto& [label, index] : seen_) plan.Learn(duplicates_, label, index);
    return plan;
  }

 private:
  RunDuplicates duplicates_;
  std::vector<std::pair<std::string, std::uint64_t>> seen_;
};

// One folder's outputs below the run's: DIR/`name` for -o, DIR/`mbox_name`
// for --mbox, the Maildir++ folder `maildir_folder` ("" for the Inbox: the
// Maildir itself). Empty names: the paths given, for a single folder.
OutputTargets FolderTargets(const OutputRequest& request, const std::string& name,
                            const std::string& mbox_name, const std::string& maildir_folder);

// A folder's mailbox in the run's account, when one is asked for: `name` in
// lines, `levels` as the mailbox, the store's Inbox; `recorded` is the
// name the folder's file goes by, which says whether the account's sent,
// drafts or (--imap-trash) trash mailbox takes it instead.
void AddImapTarget(const OutputRequest& request, std::shared_ptr<ImapAccount> account,
                   const std::string& name, std::vector<std::string> levels, bool inbox,
                   const std::string& recorded, OutputTargets* targets);

// How pass one reads: only the print.
RecordOptions ForDedupe(RecordOptions writing);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_RUN_OUTPUTS_H_
