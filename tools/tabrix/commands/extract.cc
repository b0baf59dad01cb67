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
#if defined(TABRIX_WITH_IMAP)
#include "imap/extract_imap.h"
#endif
#include "output/file_names.h"
#include "output/folder_extraction.h"
#include "output/json_printer.h"
#include "output/output_dir.h"
#include "output/outputs.h"
#include "output/run_words.h"
#include "repair/lost_runs.h"
#include "run/folder_walk.h"
#include "run/message_record.h"
#include "run/store_discovery.h"
#include "run/store_plan.h"
#include "run/store_reader.h"

namespace tabrix_cli {
namespace {

struct ExtractOptions : ReadRequest {
  std::string directory;  // -o: one NNNNN.eml per message (per folder: DIR/NAME/)
  std::string mbox;       // --mbox: one mboxrd file, "-" for standard output (DIR/NAME.mbox)
  std::string maildir;    // --maildir: a Maildir (a store: its Inbox in DIR, others DIR/.NAME)
  bool json = false;
  bool resume = false;  // keep outputs that are already complete, write the rest
  bool raw = false;     // the library's bytes untouched, deleted messages too
  bool dedupe = false;  // each message once, its most complete copy
  // --imap URL: into a mail account instead of files (tools/imap).
  std::string imap;
  std::string ca_file;
  bool insecure = false;
};

// Pass one of --dedupe: every message of the run read for its print.
DedupePlan PlanDedupe(const StorePlan& plan, StoreReader& reader) {
  RunDuplicates duplicates;
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  for (std::size_t i = 0; i < plan.store.folders.size(); ++i) {
    if (!reader.Open(i).status.ok()) continue;
    const std::string label = plan.single ? "" : plan.store.folders[i].path;
    StoreSource source(reader, i);
    ReadMessage message;
    while (!Interrupted() && source.Next(&message)) {
      const MessageRecord& r = message.record;
      if (!r.opened() || !r.read_status.ok()) continue;
      duplicates.Add(label, r.index, r.print);
      seen.emplace_back(label, r.index);
    }
  }
  DedupePlan dedupe;
  for (const auto& [label, index] : seen) dedupe.Learn(duplicates, label, index);
  return dedupe;
}

// Writing files needs no parse and no digest; a report needs the parse, an
// mbox's From line the sender, a report or --dedupe the digest.
RecordOptions ForExtract(const ExtractOptions& options) {
  RecordOptions record;
  record.raw_output = options.raw;
  record.recovery_field = !options.raw;
  record.summarise = options.json;
  record.sender = !options.mbox.empty();
  record.digest = options.json || options.dedupe;
  record.damage = options.json;
  return record;
}

// A single folder's outputs are the paths given; a store's, one of each per
// folder below them.
OutputTargets TargetsOf(const ExtractOptions& options, const StorePlan& plan,
                        const StoreFolder& folder) {
  OutputTargets targets;
  targets.resume = options.resume;
  targets.json = options.json;
  if (plan.single) {
    targets.directory = options.directory;
    targets.mbox = options.mbox;
    targets.maildir = options.maildir;
    return targets;
  }
  if (!options.directory.empty()) targets.directory = Joined(options.directory, folder.name);
  if (!options.mbox.empty()) targets.mbox = Joined(options.mbox, MboxNameOf(folder));
  if (!options.maildir.empty()) {
    // The store's Inbox is the Maildir itself: IMAP's INBOX.
    targets.maildir = options.maildir;
    targets.maildir_folder = folder.inbox ? "" : folder.maildir_name;
  }
  return targets;
}

#if defined(TABRIX_WITH_IMAP)
// A message sent over IMAP: the bytes extract writes to files (a deleted
// message's repaired, the padding left out, the recovery field on top,
// unless --raw), with the one date those files carry.
tabrix_imap::Rendition RenderForImap(const tabrix::Message& message, std::int64_t folder_time,
                                     bool raw) {
  RecordOptions options;
  options.raw_output = raw;
  options.recovery_field = !raw;
  options.summarise = false;
  options.digest = false;
  options.damage = false;
  options.folder_time = folder_time;
  const MessageRecord record = ReadRecord(message, options);
  tabrix_imap::Rendition r;
  if (record.state != RecordState::kMail) {
    r.error = record.error.value_or("it cannot be read");
    return r;
  }
  const std::string_view written = record.bytes->written();
  r.date.unix_time = folder_time;
  if (const std::optional<MessageDate>& date = record.summary.date) {
    r.date = {date->when.unix_time, date->when.zone_minutes};
  }
  // Changed is what the recovery field says: a record's padding left out
  // changes no text.
  r.changed = !record.recovery_field.empty();
  r.bytes.assign(written.data(), written.size());
  return r;
}

int RunExtractImap(const ExtractOptions& options) {
  if (!options.directory.empty() || !options.mbox.empty() || !options.maildir.empty() ||
      options.json || options.resume || options.dedupe) {
    std::fprintf(stderr,
                 "tabrix: --imap delivers into the account alone: give it without -o, --mbox, "
                 "--maildir, --json, --resume or --dedupe (a run that was interrupted goes on "
                 "where it stopped by itself)\n");
    return kExitUsage;
  }
  tabrix_imap::ImapCommandOptions imap;
  imap.url = options.imap;
  imap.ca_file = options.ca_file;
  imap.insecure = options.insecure;
  const int code = tabrix_imap::RunExtractImap(
      options.paths, imap,
      [raw = options.raw](const tabrix::Message& message, std::int64_t folder_time) {
        return RenderForImap(message, folder_time, raw);
      },
      [] { return Interrupted(); }, std::cerr);
  if (code == 130) EndByInterrupt();
  return code;
}
#endif

int RunExtract(const ExtractOptions& options, StdOut& out) {
#if defined(TABRIX_WITH_IMAP)
  if (!options.imap.empty()) return RunExtractImap(options);
#endif
  Progress progress(ProgressModeForStderr(true), stderr);
  const std::string shown = options.paths.empty() ? "" : options.paths.front();
  if (options.directory.empty() && options.mbox.empty() && options.maildir.empty()) {
    progress.Complain(
        "extract needs -o DIR (one .eml file per message), --mbox FILE or "
        "--maildir DIR");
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
  std::vector<std::unique_ptr<Extraction>> extractions;
  for (const StoreFolder& folder : store.folders) {
    extractions.push_back(std::make_unique<Extraction>(
        TargetsOf(options, plan, folder), plan.single ? "" : folder.path,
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
  progress.Note(summary);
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
    list.Option("-o,--output", &options_.directory, kDirectoryHelp);
    list.Option("--mbox", &options_.mbox,
                "mboxrd file to create (its directory must exist), or - for standard output; "
                "with several folders a directory for NAME.mbox files");
    list.Option("--maildir", &options_.maildir,
                "Maildir to write into (created if missing; messages in cur/); with several "
                "folders a Maildir++ tree: the Inbox in it, each other folder as .NAME");
    list.Flag("--raw", &options_.raw,
              "write every message's bytes as recovered, deleted ones too: no repair, no "
              "recovery field or keyword, padding kept");
    list.Flag("--dedupe", &options_.dedupe,
              "write each message once: of copies with the same bytes, or the same Message-ID "
              "and text apart from lost bytes or cut short, the most complete (the one that holds "
              "more text, a live one over a deleted one)");
    list.Flag("--json", &options_.json, "a JSON report on standard output");
#if defined(TABRIX_WITH_IMAP)
    list.Option("--imap", &options_.imap,
                "imaps://USER@HOST[:PORT]/[PREFIX]: append every message to that account instead "
                "(the password from TABRIX_IMAP_PASSWORD or a prompt, an OAuth2 token from "
                "TABRIX_IMAP_TOKEN); a second run appends only what is missing");
    list.Option("--ca-file", &options_.ca_file,
                "with --imap: trust the certificate authorities in this file instead of the "
                "system's");
    list.Flag("--insecure", &options_.insecure,
              "with --imap: do not check the server's certificate (anyone on the way can read "
              "the password)");
#endif
    list.Flag("--resume", &options_.resume,
              "finish an earlier run: keep each .eml that already holds its message's bytes, "
              "continue an mbox that holds the start of this run's, write the rest; a file that "
              "differs is left as it is");
  }
  int Run(StdOut& out) override { return RunExtract(options_, out); }

 private:
  ExtractOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeExtractCommand() { return std::make_unique<ExtractCommand>(); }

}  // namespace tabrix_cli
