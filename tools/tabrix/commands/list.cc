// tabrix list: one line (or one JSON object) per message found, for one
// folder or for every folder of a store.
#include <memory>
#include <string>
#include <utility>

#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "commands/common_options.h"
#include "output/json_printer.h"
#include "output/run_words.h"
#include "output/table_printer.h"
#include "run/folder_walk.h"
#include "run/store_plan.h"
#include "run/store_reader.h"

namespace tabrix_cli {
namespace {

// Adds the output choice to the shared read request, so one object serves PlanStore, ReaderOptions
// and ForList alike.
struct ListOptions : ReadRequest {
  bool json = false;
};

// The table needs no digest; the JSON document reports it.
RecordOptions ForList(const ListOptions& options) {
  RecordOptions record;
  record.digest = options.json;
  record.damage = true;
  return record;
}

// Leaves the failure count out when it is zero, so a folder read without trouble gets only the
// words for what was found.
std::string FolderSummary(const Tally& tally) {
  std::string summary = FoundWords(tally.mail, tally.fragments, tally.empty);
  if (tally.failed > 0) summary += ", " + std::to_string(tally.failed) + " could not be read";
  return summary;
}

// Plans the store, walks its folders through one reader and one printer, then picks the exit code.
// Each folder's tally is added to the total, which decides the code together with the walk's own
// counts of folders read and failed.
int RunList(const ListOptions& options, StdOut& out) {
  Progress progress(ProgressModeForStderr(false), stderr);
  StorePlan plan;
  const std::string shown = options.paths.empty() ? "" : options.paths.front();
  if (const int code = PlanStore(options, progress, &plan); code != kExitOk) {
    return FailWithJson(options.json, out, progress, "list", shown, code);
  }
  StoreReader reader(plan.store.folders, ReaderOptions(options, ForList(options)));
  reader.SetWaitTick([&] { progress.Scan(reader.ScanPercentage()); });
  // Kept outside the walk's callback, so it spans the run and a message can be matched with one
  // from an earlier folder.
  RunDuplicates duplicates;
  JsonPrinter json(out);
  TablePrinter table(out);
  // The cast gives both arms of the conditional a common type: the two printers are different
  // classes, and the reference must bind to the one chosen.
  RecordPrinter& printer = options.json ? static_cast<RecordPrinter&>(json) : table;
  Tally total;
  std::string single_summary;
  const WalkOutcome walk = WalkFolders(plan, reader, progress, [&](const FolderVisit& visit) {
    if (plan.single) progress.Clear();
    RunReport report = FolderReport(visit.folder, visit.opening, visit.judgement, "list");
    printer.BeginFolder(report, plan.single, report.found);
    // Stays empty for a single folder; RunDuplicates::Add turns an empty folder name into a
    // CopyRef that names none.
    const std::string label = plan.single ? "" : visit.folder.path;
    ReadMessage message;
    // Output is tested before Next, so no further message is read once stdout has failed.
    while (!out.failed() && visit.messages.Next(&message)) {
      EndIfInterrupted(out);
      const ReportEntry entry = EntryOf(std::move(message.record), &duplicates, label);
      report.tally.Count(entry);
      printer.Entry(entry);
    }
    printer.EndFolder(report);
    if (plan.single) {
      single_summary = FolderSummary(report.tally);
    } else {
      progress.Note(FolderPrefix(visit.folder) + FolderSummary(report.tally));
    }
    total += report.tally;
    // False tells the walk that stdout has failed and there is no use in going on.
    return !out.failed();
  });
  EndIfInterrupted(out);
  if (walk.refused) return FailWithJson(options.json, out, progress, "list", shown, kExitFolder);
  printer.End(RunEnd{plan.single, walk.others, 0});
  // Comes before the summary and the other exit codes: a list that did not reach stdout ends as
  // incomplete even when every message was read.
  if (!StdoutWritten(out, progress)) return kExitIncomplete;
  if (plan.single) {
    progress.Note(single_summary);
    return total.failed > 0 ? kExitIncomplete : kExitOk;
  }
  NameOtherFiles(walk.others, progress);
  std::string summary = Count(walk.read, "folder", "folders") + ": " +
                        FoundWords(total.mail, total.fragments, total.empty);
  if (total.failed > 0) summary += ", " + std::to_string(total.failed) + " could not be read";
  if (walk.failed > 0) {
    summary += ", " + Count(walk.failed, "folder", "folders") + " could not be opened";
  }
  summary += OtherFilesWords(walk.others);
  progress.Note(summary);
  // With no folder read and at least one failed, the code is kExitFolder. With 3 read and 1 failed
  // it is kExitIncomplete, as it is when all folders opened but a message failed.
  if (walk.read == 0 && walk.failed > 0) return kExitFolder;
  return total.failed > 0 || walk.failed > 0 ? kExitIncomplete : kExitOk;
}

class ListCommand final : public Command {
 public:
  const char* name() const override { return "list"; }
  const char* help() const override {
    return "One line per message found: index, size, kind (blocks, freed blocks, record, fragment "
           "or empty), damage, date, from, subject. Several folders, or a directory of a store: a "
           "table per folder.";
  }
  void Declare(OptionList& list) override {
    DeclareReadRequest(list, options_);
    list.Flag("--json", &options_.json, "one JSON document instead of the table");
  }
  int Run(StdOut& out) override { return RunList(options_, out); }

 private:
  ListOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeListCommand() { return std::make_unique<ListCommand>(); }

}  // namespace tabrix_cli
