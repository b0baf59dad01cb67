#include "output/store_run.h"

#include <optional>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "output/folder_extraction.h"
#include "output/output_dir.h"
#include "output/printer_fan.h"
#include "output/run_words.h"
#include "run/folder_door.h"
#include "run/folder_walk.h"
#include "run/store_reader.h"

namespace tabrix_cli {
namespace {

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

// Where a folder's outputs lie below the run's: the directories its name's
// levels need (a disk's folder: its partition, its path).
std::vector<std::string> Parents(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  std::vector<std::string> parents;
  if (slash == std::string::npos) return parents;
  for (std::size_t from = 0; from < slash;) {
    std::size_t next = name.find('/', from);
    if (next == std::string::npos || next > slash) next = slash;
    parents.push_back(name.substr(from, next - from));
    from = next + 1;
  }
  return parents;
}

// The mbox's own name may be shorter (MboxNameOf).
bool MakeParents(const OutputRequest& request, const StoreFolder& folder, std::string* error) {
  return (request.directory.empty() ||
          MakeDirectories(request.directory, Parents(folder.name), error)) &&
         (request.mbox.empty() || MakeDirectories(request.mbox, Parents(MboxNameOf(folder)), error));
}

}  // namespace

int RunStore(const StoreRun& run, StdOut& out, Progress& progress) {
  const StorePlan& plan = *run.plan;
  const Store& store = plan.store;
  const OutputRequest& options = run.request;
  const std::string shown = store.folders.empty() || !plan.single ? "" : store.folders[0].path;
  const std::string failed_on = shown;
  const std::string command = run.command;
  const bool writing = options.writing();
  const bool parallel = !plan.single && run.read.jobs > 1;
  // The document and the way in's reports take the same entries.
  const bool printing = options.json || run.reports != nullptr;
  const auto record_options = [&](RecordOptions o) {
    return run.report_options ? run.report_options(o) : o;
  };
  const std::shared_ptr<ImapAccount>& account = run.account;
  std::vector<std::unique_ptr<Extraction>> extractions;
  for (const StoreFolder& folder : store.folders) {
    extractions.push_back(std::make_unique<Extraction>(
        run.targets(folder), plan.single ? "" : folder.path,
        plan.single ? "" : FolderPrefix(folder), out, progress, parallel));
  }
  // Every output is checked before any folder is read.
  if (!plan.single && (!PrepareStoreDirectory(options.directory, progress) ||
                       !PrepareStoreDirectory(options.mbox, progress))) {
    return FailWithJson(options.json, out, progress, command, failed_on, kExitUsage);
  }
  for (const StoreFolder& folder : store.folders) {
    std::string error;
    if (!plan.single && !MakeParents(options, folder, &error)) {
      progress.Complain(error + "; nothing was written");
      return FailWithJson(options.json, out, progress, command, failed_on, kExitUsage);
    }
  }
  for (auto& extraction : extractions) {
    const bool ok = extraction->CheckOutputs();
    extraction->TellLater(progress);
    if (!ok) return FailWithJson(options.json, out, progress, command, failed_on, kExitUsage);
  }
  std::optional<DedupePlan> dedupe;
  if (options.dedupe) {
    StoreReader first_pass(store.folders, ReaderOptions(run.read, ForDedupe(ForWriting(options))));
    dedupe = PlanDedupe(plan, first_pass);
  }
  StoreReader::Options reading = ReaderOptions(run.read, record_options(ForWriting(options)));
  if (parallel) {
    reading.consume = [&](std::size_t i, const FolderOpening& opening, MessageSource& messages) {
      const Judgement judgement = store.folders[i].door
                                        ? store.folders[i].door->Judge(opening)
                                        : JudgeFolder(store.folders[i].path, reading.kind, opening);
      if (judgement.verdict != Verdict::kRead) return;
      Extraction& extraction = *extractions[i];
      if (!extraction.OpenOutputs(FolderReport(store.folders[i], opening, judgement, writing ? "extract" : "list"),
                                  nullptr, dedupe ? &*dedupe : nullptr)) {
        return;
      }
      extraction.Run(messages, nullptr, printing);
      extraction.Finish();
    };
  }
  StoreReader reader(store.folders, reading);
  reader.SetWaitTick([&] { progress.Scan(reader.ScanPercentage()); });
  RunDuplicates duplicates;
  JsonPrinter json(out, run.extras);
  PrinterFan printers;
  if (options.json) printers.Add(&json);
  if (run.reports != nullptr) printers.Add(run.reports);
  RecordPrinter* printer = printing ? &printers : nullptr;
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
              FolderReport(visit.folder, visit.opening, visit.judgement, writing ? "extract" : "list"), &duplicates,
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
      return FailWithJson(options.json, out, progress, command, shown, kExitFolder);
    if (unwritable > 0)
      return FailWithJson(options.json, out, progress, command, shown, kExitUsage);
    if (printer != nullptr) {
      printer->End(RunEnd{true, {}, 0});
      if (options.json && !StdoutWritten(out, progress)) return kExitIncomplete;
    }
    if (account) account->SayEnd(progress);
    if (Interrupted()) EndByInterrupt();
    return single_code;
  }
  const std::uint64_t failed_folders = walk.failed + unwritable;
  if (printer != nullptr) {
    printer->End(RunEnd{false, walk.others, total.skipped});
    if (options.json && !StdoutWritten(out, progress)) return kExitIncomplete;
  }
  NameOtherFiles(walk.others, progress);
  std::string summary =
      Count(walk.read, "folder", "folders") + ": " +
      FoundWords(found.messages, found.fragments, found.empty) +
      (writing ? ", wrote " + std::to_string(total.written) : "");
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

}  // namespace tabrix_cli
