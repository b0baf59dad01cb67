// tabrix extract: every message found into the outputs asked for (.eml
// files, an mbox, a Maildir); for a store, one of each per folder. Nothing
// that exists is overwritten; the outputs are checked before the scan; a
// run that stops says which complete files it left.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cstdio>
#include <iostream>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "commands/common_options.h"
#include "mail/header_field_text.h"
#include "mail/mail_date.h"
#if defined(TABRIX_WITH_IMAP)
#include "imap/extract_imap.h"
#endif
#include "output/file_names.h"
#include "output/json_printer.h"
#include "output/output_dir.h"
#include "output/outputs.h"
#include "output/run_words.h"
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

// Which messages --dedupe leaves out: each copy its group does not keep.
class DedupePlan {
 public:
  void Learn(const RunDuplicates& duplicates, const std::string& label, std::uint64_t index) {
    const CopyRef keeper = duplicates.Keeper(label, index);
    if (keeper.folder.value_or("") != label || keeper.index != index) {
      skipped_[{label, index}] = keeper;
    }
  }
  const CopyRef* KeptInstead(const std::string& label, std::uint64_t index) const {
    const auto it = skipped_.find({label, index});
    return it == skipped_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::pair<std::string, std::uint64_t>, CopyRef> skipped_;
};

// One folder's messages into its outputs.
class Extraction {
 public:
  // `label`: the folder in copy references (empty in a single-folder run);
  // `prefix`: "NAME: " before lines about this folder of a store.
  // `later`: the folder is written on a worker thread; what it says is
  // kept for TellLater, its entries for TakeEntries.
  Extraction(const OutputTargets& targets, std::string label, std::string prefix, StdOut& out,
             Reporter& reporter, bool later)
      : label_(std::move(label)),
        prefix_(std::move(prefix)),
        later_(later ? std::make_unique<LaterReporter>() : nullptr),
        reporter_(later_ ? *later_ : reporter),
        outputs_(MakeOutputs(targets, out, reporter_)) {}

  // Written on a worker: tells `to` what the folder said, in order.
  void TellLater(Reporter& to) {
    if (later_) later_->TellTo(to);
  }
  // Written on a worker: its settled entries, their copies not yet looked
  // for (duplicate_of is the run's, found in its order).
  std::vector<ReportEntry> TakeEntries() { return std::move(kept_); }
  bool opened() const { return opened_; }

  // Before the scan: the outputs can be made and nothing they need is
  // taken. False, the reason said, when not.
  bool CheckOutputs() {
    // From the last: a Maildir's refusal of --resume, then the mbox, then
    // the directory, as they have always been told.
    for (auto it = outputs_.rbegin(); it != outputs_.rend(); ++it) {
      if (!(*it)->Check()) return false;
    }
    return true;
  }
  // After the scan: makes them. False (nothing written) when one cannot be.
  bool OpenOutputs(RunReport report, std::int64_t folder_time, RunDuplicates* duplicates,
                   const DedupePlan* dedupe) {
    report_ = std::move(report);
    folder_time_ = folder_time;
    duplicates_ = duplicates;
    dedupe_ = dedupe;
    const int index_width = IndexWidth(report_.found, 5);
    for (auto it = outputs_.rbegin(); it != outputs_.rend(); ++it) {
      if (!(*it)->Open(report_.found, index_width)) return false;
    }
    opened_ = true;
    return true;
  }
  // Every message of the folder; each settled entry goes to `printer`, or
  // with `keep_entries` is kept for TakeEntries.
  void Run(MessageSource& source, RecordPrinter* printer, bool keep_entries = false);
  // Closes the outputs and says the folder's summary: kExitOk when every
  // message was written.
  int Finish();

  bool stopped() const { return stopped_.has_value(); }
  const RunReport& report() const { return report_; }

 private:
  // False when the run must stop.
  bool WriteOne(const MessageRecord& record, ReportEntry* entry);
  void Settle(ReportEntry entry);
  void Stop(const std::string& reason);
  std::string Summary() const;
  void ReportPartialOutput();

  const std::string label_;
  const std::string prefix_;
  const std::unique_ptr<LaterReporter> later_;
  Reporter& reporter_;
  std::vector<std::unique_ptr<MessageOutput>> outputs_;
  RunReport report_;
  std::int64_t folder_time_ = 0;
  RunDuplicates* duplicates_ = nullptr;
  const DedupePlan* dedupe_ = nullptr;
  RecordPrinter* printer_ = nullptr;
  bool keep_entries_ = false;
  std::vector<ReportEntry> kept_;  // for the caller to print
  bool opened_ = false;
  std::optional<std::string> stopped_;
};

void Extraction::Run(MessageSource& source, RecordPrinter* printer, bool keep_entries) {
  printer_ = printer;
  keep_entries_ = keep_entries;
  ReadMessage message;
  while (!stopped_) {
    if (Interrupted()) {
      Stop("interrupted");
      break;
    }
    if (!source.Next(&message)) break;
    const MessageRecord& record = message.record;
    ReportEntry entry = EntryOf(record, duplicates_, label_);
    const std::string which = prefix_ + "message " + std::to_string(record.index);
    entry.written = false;
    if (record.state == RecordState::kUnopenable) {
      reporter_.Complain(which + " cannot be opened: " + record.error.value_or(""));
    } else if (record.state != RecordState::kMail && record.state != RecordState::kFragment &&
               record.state != RecordState::kEmpty) {
      reporter_.Complain(which + " was not written: " + *record.error);
    } else if (record.state != RecordState::kMail) {
      // A fragment or a record of no bytes: neither mail nor a failure.
    } else if (const CopyRef* kept =
                   dedupe_ ? dedupe_->KeptInstead(label_, record.index) : nullptr) {
      entry.kept_copy = *kept;
    } else if (!WriteOne(record, &entry)) {
      break;
    }
    Settle(std::move(entry));
  }
}

void Extraction::Settle(ReportEntry entry) {
  report_.tally.Count(entry);
  if (printer_ != nullptr) printer_->Entry(entry);
  if (keep_entries_) kept_.push_back(std::move(entry));
}

bool Extraction::WriteOne(const MessageRecord& record, ReportEntry* entry) {
  const std::optional<std::string> date =
      MboxDate(MailDate{record.file_time.value_or(folder_time_), 0});
  const Outgoing m{record.index, record, record.bytes->written(),
                   date.value_or("Thu Jan  1 00:00:00 1970")};
  for (const auto& output : outputs_) {
    if (std::optional<std::string> why = output->Refuses(m)) {
      reporter_.Complain(prefix_ + "message " + std::to_string(record.index) +
                         " was not written: " + *why);
      entry->failure = *why;
      return true;
    }
  }
  bool kept = true;
  std::optional<std::string> stop;
  std::size_t tried = 0;
  for (const auto& output : outputs_) {
    ++tried;
    const Put put = output->Write(m);
    if (put.result == Put::kStop) {
      stop = put.why;
      break;
    }
    kept = kept && put.result == Put::kKept;
  }
  if (!stop && Interrupted()) stop = "interrupted";
  if (stop) {
    // Every output that took some of it gives it back.
    for (std::size_t k = 0; k < tried; ++k) outputs_[k]->Discard(m, &report_.left_incomplete);
    Stop(*stop);
    return false;
  }
  entry->written = true;
  entry->resumed = kept;
  std::optional<std::string> file;
  for (const auto& output : outputs_) {
    if (!file) file = output->FileOf(m);
  }
  entry->file = file;
  const std::uint64_t done = record.index + 1;
  if (kept) {
    reporter_.Step(done, report_.found,
                   "kept message " + std::to_string(record.index) + " (already complete)");
    return true;
  }
  reporter_.Step(done, report_.found,
                 "wrote " + file.value_or(outputs_.front()->StepWords(m)) + " (" +
                     Count(m.bytes.size(), "byte", "bytes") + ")");
  return true;
}

void Extraction::Stop(const std::string& reason) {
  stopped_ = reason;
  reporter_.Complain(prefix_ + "extract stopped: " + reason);
}

std::string Extraction::Summary() const {
  const Tally& t = report_.tally;
  std::string text = FoundWords(report_.found - t.fragments - t.empty, t.fragments, t.empty) +
                     ", wrote " + std::to_string(t.written);
  if (t.resumed > 0) text += " (" + std::to_string(t.resumed) + " already complete, kept)";
  if (t.skipped > 0) {
    text += ", skipped " + Count(t.skipped, "duplicate", "duplicates") +
            " (a more complete copy was written)";
  }
  if (t.failed > 0) text += ", " + std::to_string(t.failed) + " could not be written";
  if (stopped_) {
    text +=
        ", " + std::to_string(report_.found - t.entries) + " not written because the run stopped";
  }
  return text;
}

void Extraction::ReportPartialOutput() {
  if (report_.tally.written == 0) {
    reporter_.Complain(prefix_ + "partial output: none; no complete message was written");
    return;
  }
  std::string where;
  for (const auto& output : outputs_) {
    where += (where.empty() ? "" : " and ") + output->Holding();
  }
  reporter_.Complain(prefix_ + "partial output: " +
                     Count(report_.tally.written, "complete message is", "complete messages are") +
                     " left in " + where);
}

int Extraction::Finish() {
  bool complete = true;
  for (const auto& output : outputs_) {
    const Finished finished = output->Finish(stopped_.has_value(), &report_.left_incomplete);
    if (finished.stop && !stopped_) Stop(*finished.stop);
    complete = complete && finished.complete;
  }
  if (stopped_) ReportPartialOutput();
  reporter_.Clear();
  for (const auto& output : outputs_) {
    if (!report_.directory) report_.directory = output->ReportedDirectory();
    if (!report_.mbox) report_.mbox = output->ReportedMbox();
  }
  report_.stopped = stopped_;
  reporter_.Note(prefix_ + Summary());
  return !stopped_ && report_.tally.failed == 0 && complete ? kExitOk : kExitIncomplete;
}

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
  record.summarise = options.json;
  record.sender = !options.mbox.empty();
  record.digest = options.json || options.dedupe;
  record.damage = options.json;
  return record;
}

std::string Joined(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The directories that hold a store's per-folder outputs.
bool PrepareStoreDirectory(const std::string& path, Reporter& reporter) {
  if (path.empty()) return true;
  std::string error;
  OutputDir directory;
  if (!OutputDir::Check(path, &error) || !directory.Open(path, true, &error)) {
    reporter.Complain(error + "; nothing was written");
    return false;
  }
  return true;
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
// message's repaired, unless --raw), dated by its Date where whole, else
// its first Received date, else the folder file's time.
tabrix_imap::Rendition RenderForImap(const tabrix::Message& message, std::int64_t folder_time,
                                     bool raw) {
  RecordOptions options;
  options.raw_output = raw;
  options.summarise = false;
  options.digest = false;
  options.damage = false;
  const MessageRecord record = ReadRecord(message, options);
  tabrix_imap::Rendition r;
  if (record.state != RecordState::kMail) {
    r.error = record.error.value_or("it cannot be read");
    return r;
  }
  const std::string_view written = record.bytes->written();
  r.date.unix_time = folder_time;
  const auto date = RawHeaderField(written, "Date");
  const auto received = RawHeaderField(written, "Received");
  if (auto d = date ? ParseMailDate(*date) : std::nullopt) {
    r.date = {d->unix_time, d->zone_minutes};
  } else if (auto rd = received ? ReceivedDate(*received) : std::nullopt) {
    r.date = {rd->unix_time, rd->zone_minutes};
  }
  r.changed = written != record.bytes->raw.view();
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
                                  opening.file->modified, nullptr, dedupe ? &*dedupe : nullptr)) {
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
  std::uint64_t found = 0;       // entries the scans found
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
              FolderReport(visit.folder, visit.opening, visit.judgement, "extract"),
              visit.opening.file->modified, &duplicates, dedupe ? &*dedupe : nullptr)) {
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
    found += extraction.report().found;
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
      FoundWords(found - total.fragments - total.empty, total.fragments, total.empty) + ", wrote " +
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
           "that keep it readable (--raw: as recovered). Several folders or a store directory: "
           "DIR/NAME/NNNNN.eml and DIR/NAME.mbox per folder, and a Maildir++ tree (the store's "
           "Inbox in DIR itself, IMAP's INBOX; each other folder DIR/.NAME, in modified UTF-7). "
           "Files carry the message's date. Existing files are never overwritten.";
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
    list.Flag("--raw", &options_.raw, "write every message's bytes as recovered, deleted ones too");
    list.Flag("--dedupe", &options_.dedupe,
              "write each message once: of copies with the same bytes, or the same Message-ID "
              "and text apart from lost bytes, the most complete (a live one over a deleted one)");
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
