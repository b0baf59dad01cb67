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
#include "repair/lost_runs.h"
#include "run/folder_walk.h"
#include "run/message_record.h"
#include "run/store_discovery.h"
#include "run/store_plan.h"
#include "run/store_reader.h"

namespace tabrix_cli {
namespace {

struct ExtractOptions : ReadRequest, OutputRequest {};

// Pass one of --dedupe: every message of the run read for its print.
DedupePlan PlanDedupe(const StorePlan& plan, StoreReader& reader) {
  DedupePlanner planner;
  for (std::size_t i = 0; i < plan.store.folders.size(); ++i) {
    if (!reader.Open(i).status.ok()) continue;
    const std::string label = plan.single ? "" : plan.store.folders[i].path;
    StoreSource source(reader, i);
    ReadMessage message;
    while (!Interrupted() && source.Next(&message)) planner.Add(label, message.record);
  }
  return planner.Plan();
}

RecordOptions ForExtract(const ExtractOptions& options) { return ForWriting(options); }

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
  const Store& store = plan.store;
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
  const bool parallel = !plan.single && options.jobs > 1;
  // The account is logged into once, before any folder is read.
  std::shared_ptr<ImapAccount> account;
  if (!options.imap.empty()) {
    int code = kExitOk;
    account = ImapAccount::Connect(options, progress, &code);
    if (!account) return FailWithJson(options.json, out, progress, "extract", failed_on, code);
  }
  std::vector<std::unique_ptr<Extraction>> extractions;
  for (const StoreFolder& folder : store.folders) {
    extractions.push_back(std::make_unique<Extraction>(
        TargetsOf(options, plan, folder, account), plan.single ? "" : folder.path,
        plan.single ? "" : FolderPrefix(folder), out, progress, parallel));
  }
  // Every output is checked before any folder is read.
  if (!plan.single && (!PrepareStoreDirectory(options.directory, progress) ||
                       !PrepareStoreDirectory(options.mbox, progress))) {
    return FailWithJson(options.json, out, progress, "extract", failed_on, kExitUsage);
  }
  for (auto& extraction : extractions) {
    const bool ok = extraction->CheckOutputs();
    extraction->TellLater(progress);
    if (!ok) return FailWithJson(options.json, out, progress, "extract", failed_on, kExitUsage);
  }
  std::optional<DedupePlan> dedupe;
  if (options.dedupe) {
    StoreReader first_pass(store.folders, ReaderOptions(options, ForExtract(options)));
    dedupe = PlanDedupe(plan, first_pass);
  }
  StoreReader::Options reading = ReaderOptions(options, ForExtract(options));
  if (parallel) {
    reading.consume = [&](std::size_t i, const FolderOpening& opening, MessageSource& messages) {
      const Judgement judgement = JudgeFolder(store.folders[i].path, reading.kind, opening);
      if (judgement.verdict != Verdict::kRead) return;
      Extraction& extraction = *extractions[i];
      if (!extraction.OpenOutputs(FolderReport(store.folders[i], opening, judgement, "extract"),
                                  nullptr, dedupe ? &*dedupe : nullptr)) {
        return;
      }
      extraction.Run(messages, nullptr, options.json);
      extraction.Finish();
    };
  }
  StoreReader reader(store.folders, reading);
  reader.SetWaitTick([&] { progress.Scan(reader.ScanPercentage()); });
  RunDuplicates duplicates;
  JsonPrinter json(out);
  RecordPrinter* printer = options.json ? &json : nullptr;
  Tally total;
  FoundCounts found;             // what the scans found
  std::uint64_t unwritable = 0;  // folders whose outputs could not be made
  bool stopped = false;
  int single_code = kExitOk;
  const WalkOutcome walk = WalkFolders(plan, reader, progress, [&](const FolderVisit& visit) {
    Extraction& extraction = *extractions[visit.i];
    int code = kExitOk;
    if (parallel) {
      reader.Done(visit.i);
      extraction.TellLater(progress);
      if (!extraction.opened()) {
        ++unwritable;
        return true;
      }
      if (printer != nullptr) {
        printer->BeginFolder(extraction.report(), plan.single, 0);
        for (ReportEntry& entry : extraction.TakeEntries()) {
          SettleCopy(&entry, &duplicates, visit.folder.path);
          printer->Entry(entry);
        }
      }
      code =
          extraction.stopped() || extraction.report().tally.failed > 0 ? kExitIncomplete : kExitOk;
    } else {
      if (!extraction.OpenOutputs(
              FolderReport(visit.folder, visit.opening, visit.judgement, "extract"), &duplicates,
              dedupe ? &*dedupe : nullptr)) {
        ++unwritable;
        single_code = kExitUsage;
        return !plan.single;
      }
      if (printer != nullptr) printer->BeginFolder(extraction.report(), plan.single, 0);
      extraction.Run(visit.messages, printer);
      code = extraction.Finish();
    }
    single_code = code;
    if (printer != nullptr) printer->EndFolder(extraction.report());
    stopped = code != kExitOk && extraction.stopped();
    total += extraction.report().tally;
    found += FoundIn(extraction.report());
    return !stopped;
  });
  if (plan.single) {
    if (walk.refused)
      return FailWithJson(options.json, out, progress, "extract", shown, kExitFolder);
    if (unwritable > 0)
      return FailWithJson(options.json, out, progress, "extract", shown, kExitUsage);
    if (printer != nullptr) {
      printer->End(RunEnd{true, {}, 0});
      if (!StdoutWritten(out, progress)) return kExitIncomplete;
    }
    if (account) account->SayEnd(progress);
    if (Interrupted()) EndByInterrupt();
    return single_code;
  }
  const std::uint64_t failed_folders = walk.failed + unwritable;
  if (printer != nullptr) {
    printer->End(RunEnd{false, walk.others, total.skipped});
    if (!StdoutWritten(out, progress)) return kExitIncomplete;
  }
  NameOtherFiles(walk.others, progress);
  std::string summary =
      Count(walk.read, "folder", "folders") + ": " +
      FoundWords(found.messages, found.fragments, found.empty) + ", wrote " +
      std::to_string(total.written);
  if (total.skipped > 0) summary += ", skipped " + Count(total.skipped, "duplicate", "duplicates");
  if (total.failed > 0) summary += ", " + std::to_string(total.failed) + " could not be written";
  if (failed_folders > 0) {
    summary += ", " + Count(failed_folders, "folder", "folders") + " could not be read";
  }
  if (walk.reached < store.folders.size()) {
    summary += "; the run stopped before " +
               Count(store.folders.size() - walk.reached, "more folder", "more folders");
  }
  summary += OtherFilesWords(walk.others);
  // Into an account alone, the run's line counts what the account took.
  if (!account || options.files()) progress.Note(summary);
  if (account) {
    progress.Note(Count(walk.read, "folder", "folders") + ": " + ImapWords(account->total()));
    account->SayEnd(progress);
  }
  if (Interrupted()) EndByInterrupt();
  if (walk.read == 0 && failed_folders > 0) return kExitFolder;
  return stopped || total.failed > 0 || failed_folders > 0 ? kExitIncomplete : kExitOk;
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
