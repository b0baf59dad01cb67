// tabrix extract: every message found into the outputs asked for (.eml
// files, an mbox, a Maildir); for a store, one of each per folder. Nothing
// that exists is overwritten; the outputs are checked before the scan; a
// run that stops says which complete files it left.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "commands/common_options.h"
#include "mail/mail_date.h"
#include "mailnames/recorded_name.h"
#include "output/imap_output.h"
#include "output/file_names.h"
#include "output/folder_extraction.h"
#include "output/json_printer.h"
#include "output/output_dir.h"
#include "output/outputs.h"
#include "output/run_outputs.h"
#include "output/run_words.h"
#include "output/store_run.h"
#include "repair/lost_runs.h"
#include "run/folder_walk.h"
#include "run/message_record.h"
#include "run/store_discovery.h"
#include "run/store_plan.h"
#include "run/store_reader.h"

namespace tabrix_cli {
namespace {

struct ExtractOptions : ReadRequest, OutputRequest {};

// A single folder's outputs are the paths given; a store's, one of each per
// folder below them.
OutputTargets TargetsOf(const ExtractOptions& options, const StorePlan& plan,
                        const StoreFolder& folder, const std::shared_ptr<ImapAccount>& account) {
  // The store's Inbox is the Maildir itself: IMAP's INBOX.
  OutputTargets targets =
      plan.single ? FolderTargets(options, "", "", "")
                  : FolderTargets(options, folder.name, MboxNameOf(folder),
                                  folder.inbox ? "" : folder.maildir_name);
  // The account's sent or drafts mailbox takes the folder the client
  // called so, by the name its file records or its file name.
  const std::string recorded =
      tabrix_mailnames::RecordedFolderName(folder.path).value_or(folder.name);
  AddImapTarget(options, account, folder.name, {folder.name}, folder.inbox, recorded, &targets);
  return targets;
}

int RunExtract(const ExtractOptions& options, StdOut& out) {
  Progress progress(ProgressModeForStderr(true), stderr);
  if (!CheckOutputRequest(options, progress)) {
    return FailWithJson(options.json, out, progress, "extract",
                        options.paths.empty() ? "" : options.paths.front(), kExitUsage);
  }
  const std::string shown = options.paths.empty() ? "" : options.paths.front();
  if (!options.writing()) {
    progress.Complain(
        "extract needs -o DIR (one .eml file per message), --mbox FILE, "
        "--maildir DIR or --imap URL");
    return FailWithJson(options.json, out, progress, "extract", shown, kExitUsage);
  }
  StorePlan plan;
  if (const int code = PlanStore(options, progress, &plan); code != kExitOk) {
    return FailWithJson(options.json, out, progress, "extract", shown, code);
  }
  const std::string failed_on = plan.single ? shown : "";
  if (!plan.single && options.mbox == "-") {
    progress.Complain(
        "--mbox - writes one folder; for several give a directory for NAME.mbox "
        "files");
    return FailWithJson(options.json, out, progress, "extract", failed_on, kExitUsage);
  }
  // With several jobs each folder of a store is written by the worker
  // that reads it (its outputs are its own); what it says is told, and its
  // entries printed, in the run's order. A single folder is read by a
  // worker and written here.
  // The account is logged into once, before any folder is read.
  std::shared_ptr<ImapAccount> account;
  if (!options.imap.empty()) {
    int code = kExitOk;
    account = ImapAccount::Connect(options, progress, &code);
    if (!account) return FailWithJson(options.json, out, progress, "extract", failed_on, code);
  }
  StoreRun run;
  run.plan = &plan;
  run.read = options;
  run.request = options;
  run.account = account;
  run.targets = [&](const StoreFolder& folder) {
    return TargetsOf(options, plan, folder, account);
  };
  return RunStore(run, out, progress);
}

class ExtractCommand final : public Command {
 public:
  const char* name() const override { return "extract"; }
  const char* help() const override {
    return "Writes every message found: -o DIR gives DIR/NNNNN.eml (NNNNN the message's index, "
           "as many digits as the largest needs), --mbox FILE one mboxrd file, --maildir DIR a "
           "Maildir. A deleted message is written as mail: the bytes its blocks lost get ones "
           "that keep it readable; a message changed so or damaged starts with an "
           "X-Tabrix-Recovered field saying how (in a Maildir also the $Recovered keyword); an "
           ".mbx record's padding is left out (--raw: the bytes as recovered). Several folders "
           "or a store directory: DIR/NAME/NNNNN.eml and DIR/NAME.mbox per folder, and a "
           "Maildir++ tree (the store's Inbox in DIR itself, IMAP's INBOX; each other folder "
           "DIR/.NAME, in modified UTF-7). Files carry the message's date. Existing files are "
           "never overwritten.";
  }
  void Declare(OptionList& list) override {
    DeclareReadRequest(list, options_);
    DeclareOutputs(list, options_, OutputsFor::kExtract);
  }
  int Run(StdOut& out) override { return RunExtract(options_, out); }

 private:
  ExtractOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeExtractCommand() { return std::make_unique<ExtractCommand>(); }

}  // namespace tabrix_cli
