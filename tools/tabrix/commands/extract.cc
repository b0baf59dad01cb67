// tabrix extract: every message found, as DIR/NNNNN.eml, into one mboxrd
// file and/or into a Maildir; for a store, one of each per folder. Nothing
// that exists is overwritten; the outputs are checked before the scan; a
// run that stops says which complete files it left.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "host/library_words.h"
#include "output/extract_outputs.h"
#include "output/file_names.h"
#include "output/file_times.h"
#include "output/json_printer.h"
#include "output/maildir_writer.h"
#include "output/mbox_writer.h"
#include "output/output_dir.h"
#include "output/resume.h"
#include "output/run_words.h"
#include "run/folder_walk.h"
#include "run/path_facts.h"
#include "run/record_reader.h"
#include "run/store_plan.h"

namespace tabrix_cli {
namespace {

// Where one folder's messages go.
struct FolderTarget {
  std::string folder;          // as the reports name it
  std::string label;           // in copy references: empty in a single-folder run
  std::string directory;       // -o
  std::string mbox;            // --mbox, "-" for standard output
  std::string maildir;         // --maildir
  std::string maildir_folder;  // its Maildir++ folder in a store run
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

class Extraction {
 public:
  Extraction(const ExtractOptions& options, FolderTarget target, Progress& progress,
             std::string prefix)
      : options_(options),
        target_(std::move(target)),
        progress_(progress),
        prefix_(std::move(prefix)),
        out_(options.resume, options.json, target_.directory, target_.mbox, progress) {}

  // Before the scan: the outputs can be made and no name they need is
  // taken (as far as can be told without the message count). False, the
  // reason said, when not.
  bool CheckOutputs();
  // After the scan: creates them. False (nothing written) when one cannot be.
  bool OpenOutputs(std::uint64_t count, tabrix::FolderKind kind, std::int64_t folder_time,
                   RunDuplicates* duplicates, const DedupePlan* dedupe);
  // The folder file as the scan found it (single-folder runs): its size in
  // the report, and messages lost to a cut since told apart.
  void Scanned(const std::string& path, const PathFacts& file, const tabrix::ScanSummary& scan) {
    report_.file_size = file.size;
    report_.scanned = scan.scanned;
    records_->WatchForCut(path, file);
  }
  void Run(MessageSource& source);
  int Finish();

  std::uint64_t written() const { return written_; }
  std::uint64_t skipped() const { return skipped_; }
  // Messages the scan found (fragments and empty records apart).
  std::uint64_t found() const { return count_ - records_->fragments() - records_->empty(); }
  std::uint64_t fragments() const { return records_->fragments(); }
  std::uint64_t empty() const { return records_->empty(); }
  std::uint64_t failed() const { return records_->failed(); }
  bool stopped() const { return stopped_.has_value(); }
  RunReport& report() { return report_; }

 private:
  // False when the run must stop.
  bool WriteOne(const ReadMessage& message, MessageRecord record);
  bool WriteMaildir(const PreparedMessage& p, std::string* where);
  void Fail(MessageRecord record, const std::string& reason);
  void Discard(const std::string& name, bool eml_created, std::uint64_t mbox_start);
  void Stop(const std::string& reason);
  void Record(MessageRecord record);
  std::string Summary() const;
  void ReportPartialOutput();

  const ExtractOptions& options_;
  const FolderTarget target_;
  Progress& progress_;
  const std::string prefix_;  // "NAME: " before lines about this folder of a store
  std::int64_t folder_time_ = 0;
  std::uint64_t count_ = 0;
  int index_width_ = 5;
  std::optional<RecordReader> records_;
  const DedupePlan* dedupe_ = nullptr;

  ExtractOutputs out_;
  std::unique_ptr<MaildirWriter> maildir_;

  std::vector<std::string> written_names_;
  std::uint64_t written_ = 0;
  std::uint64_t resumed_ = 0;
  std::uint64_t skipped_ = 0;
  std::uint64_t handled_ = 0;
  std::vector<std::string> left_incomplete_;
  std::optional<std::string> stopped_;
  RunReport report_;
};

bool Extraction::CheckOutputs() {
  if (options_.resume && !target_.maildir.empty()) {
    Complain(progress_,
             "--resume works with -o DIR and --mbox FILE: a Maildir's messages get new names in "
             "every run");
    return false;
  }
  return out_.Check();
}

bool Extraction::OpenOutputs(std::uint64_t count, tabrix::FolderKind kind, std::int64_t folder_time,
                             RunDuplicates* duplicates, const DedupePlan* dedupe) {
  folder_time_ = folder_time;
  count_ = count;
  dedupe_ = dedupe;
  index_width_ = IndexWidth(count_, 5);
  records_.emplace(duplicates, target_.label);
  report_.command = "extract";
  report_.folder = target_.folder;
  report_.read_as = tabrix::KindName(kind);
  if (!target_.maildir.empty()) {
    maildir_ = std::make_unique<MaildirWriter>();
    std::string error;
    if (!maildir_->Open(target_.maildir, target_.maildir_folder, &error)) {
      Complain(progress_, error + "; nothing was written");
      return false;
    }
  }
  return out_.Open(count_, index_width_);
}

void Extraction::Run(MessageSource& source) {
  ReadMessage message;
  while (!stopped_) {
    if (Interrupted()) {
      Stop("interrupted");
      break;
    }
    if (!source.Next(&message)) break;
    MessageRecord record = records_->Take(message);
    const std::uint64_t i = message.index;
    if (record.kind == "empty") {
      // No bytes: neither mail nor a failure, and nothing to write.
      record.written = false;
      Record(std::move(record));
    } else if (!record.opened) {
      if (record.kind != "fragment") {
        Complain(progress_, prefix_ + "message " + std::to_string(i) +
                                " cannot be opened: " + record.error.value_or(""));
      }
      Record(std::move(record));
    } else if (record.error) {
      Complain(progress_,
               prefix_ + "message " + std::to_string(i) + " was not written: " + *record.error);
      record.sha256.reset();
      record.duplicate_of.reset();
      record.written = false;
      Record(std::move(record));
    } else if (const CopyRef* kept = dedupe_ ? dedupe_->KeptInstead(target_.label, i) : nullptr) {
      ++skipped_;
      record.written = false;
      record.kept_copy = *kept;
      Record(std::move(record));
    } else if (!WriteOne(message, std::move(record))) {
      break;
    }
    ++handled_;
  }
}

void Extraction::Record(MessageRecord record) {
  if (options_.json) report_.messages.push_back(std::move(record));
}

void Extraction::Fail(MessageRecord record, const std::string& reason) {
  records_->CountFailure();
  Complain(progress_, prefix_ + "message " + std::to_string(record.summary.index) +
                          " was not written: " + reason);
  record.sha256.reset();
  record.duplicate_of.reset();
  record.error = reason;
  record.written = false;
  Record(std::move(record));
}

bool Extraction::WriteMaildir(const PreparedMessage& p, std::string* where) {
  std::string name;
  const int fd = maildir_->Begin(&name);
  if (fd < 0) {
    Stop("cannot create a message file in " + target_.maildir + ": " + std::strerror(errno));
    return false;
  }
  OutputFile file(fd);
  const bool ok = file.Write(p.written().data(), p.written().size());
  if (ok && p.file_time) SetFileTime(file.fd(), *p.file_time);
  if (!file.Close() || !ok) {
    const int error = file.error();
    maildir_->Abort(name);
    Stop("cannot write into " + target_.maildir + ": " + std::strerror(error));
    return false;
  }
  if (!maildir_->Commit(name)) {
    const int error = errno;
    maildir_->Abort(name);
    Stop("cannot move a message into " + target_.maildir + "/cur: " + std::strerror(error));
    return false;
  }
  *where = maildir_->CurPathOf(name);
  return true;
}

bool Extraction::WriteOne(const ReadMessage& message, MessageRecord record) {
  const PreparedMessage& p = message.prepared;
  const std::uint64_t index = message.index;
  const std::string name = MessageFileName(index, index_width_);
  bool eml_kept = false;
  if (out_.to_directory() && options_.resume && out_.directory().Exists(name)) {
    const ResumeCheck check = CompareWithFile(p.written(), out_.directory(), name);
    if (!check.same) {
      Fail(std::move(record),
           out_.directory().PathOf(name) + " " + check.why + "; it was left as it is");
      return true;
    }
    eml_kept = true;
  }
  std::optional<OutputFile> eml;
  if (out_.to_directory() && !eml_kept) {
    const int fd = out_.directory().Create(name);
    if (fd < 0) {
      Stop("cannot create " + out_.directory().PathOf(name) + ": " +
           (errno == EEXIST ? std::string("a file of that name appeared while extracting; it "
                                          "was not touched")
                            : std::strerror(errno)));
      return false;
    }
    eml.emplace(fd);
  }
  const std::uint64_t mbox_start = out_.mbox_file().size();
  bool mbox_ok = true;
  if (out_.mbox()) {
    const std::optional<std::string> date =
        MboxDate(MailDate{p.file_time.value_or(folder_time_), 0});
    mbox_ok = out_.mbox()->Begin(p.summary.from_address.value_or(""),
                                 date.value_or("Thu Jan  1 00:00:00 1970"));
  }
  bool eml_ok = true;
  if (eml) {
    eml_ok = eml->Write(p.written().data(), p.written().size());
    // The file shows the message's own date, not the run's.
    if (eml_ok && p.file_time) SetFileTime(eml->fd(), *p.file_time);
    eml_ok = eml->Close() && eml_ok;
  }
  if (mbox_ok && out_.mbox()) {
    mbox_ok = out_.mbox()->Write(p.written().data(), p.written().size()) && out_.mbox()->End();
  }
  // Nothing new went out: every output already held the message.
  const bool kept = (!out_.to_directory() || eml_kept) && !maildir_ &&
                    (!out_.mbox() || out_.mbox_file().size() <= out_.mbox_file().existing());
  std::string maildir_path;
  const bool maildir_ok = eml_ok && mbox_ok && (!maildir_ || WriteMaildir(p, &maildir_path));
  if (Interrupted()) {
    Discard(name, eml.has_value(), mbox_start);
    Stop("interrupted");
    return false;
  }
  if (out_.mbox_file().differs()) {
    Discard(name, eml.has_value(), mbox_start);
    Stop("cannot resume " + target_.mbox + ": from message " + std::to_string(index) +
         " on it holds other bytes than this run writes; it was left as it is");
    return false;
  }
  if (!eml_ok || !mbox_ok) {
    const int mbox_error = out_.mbox_to_stdout() ? StdOut::Get().error() : out_.mbox_file().error();
    const std::string reason =
        !eml_ok
            ? "cannot write " + out_.directory().PathOf(name) + ": " + std::strerror(eml->error())
            : "cannot write " +
                  std::string(out_.mbox_to_stdout() ? "to standard output" : target_.mbox) + ": " +
                  std::strerror(mbox_error);
    Discard(name, eml.has_value(), mbox_start);
    Stop(reason);
    return false;
  }
  if (!maildir_ok) {
    Discard(name, eml.has_value(), mbox_start);
    return false;
  }
  ++written_;
  resumed_ += kept;
  if (eml) written_names_.push_back(name);
  record.written = true;
  record.resumed = kept;
  if (out_.to_directory()) record.file = out_.directory().PathOf(name);
  if (!out_.to_directory() && maildir_) record.file = maildir_path;
  Record(std::move(record));
  if (kept) {
    progress_.Step(index + 1, count_,
                   "kept message " + std::to_string(index) + " (already complete)");
    return true;
  }
  const std::string where =
      eml        ? out_.directory().PathOf(name)
      : maildir_ ? maildir_path
                 : "message " + std::to_string(index) + " to " +
                       (out_.mbox_to_stdout() ? std::string("standard output") : target_.mbox);
  progress_.Step(index + 1, count_,
                 "wrote " + where + " (" + Count(p.written().size(), "byte", "bytes") + ")");
  return true;
}

void Extraction::Discard(const std::string& name, bool eml_created, std::uint64_t mbox_start) {
  if (eml_created && !out_.directory().Remove(name)) {
    left_incomplete_.push_back(out_.directory().PathOf(name));
    Complain(progress_, "the incomplete file " + out_.directory().PathOf(name) +
                            " cannot be removed: " + std::strerror(errno));
  }
  if (out_.mbox()) out_.mbox()->Drop();
  if (out_.mbox() && out_.mbox_to_stdout()) {
    left_incomplete_.push_back("standard output");
    Complain(progress_, "standard output may end with an incomplete message");
    return;
  }
  if (out_.mbox() && out_.mbox_file().size() != mbox_start &&
      !out_.mbox_file().Truncate(mbox_start)) {
    left_incomplete_.push_back(target_.mbox);
    Complain(progress_, target_.mbox +
                            " ends with an incomplete message: it cannot be cut "
                            "back: " +
                            std::strerror(out_.mbox_file().error()));
  }
}

void Extraction::Stop(const std::string& reason) {
  stopped_ = reason;
  Complain(progress_, prefix_ + "extract stopped: " + reason);
}

std::string Extraction::Summary() const {
  std::string text = FoundWords(count_ - records_->fragments() - records_->empty(),
                                records_->fragments(), records_->empty()) +
                     ", wrote " + std::to_string(written_);
  if (resumed_ > 0) text += " (" + std::to_string(resumed_) + " already complete, kept)";
  if (skipped_ > 0) {
    text += ", skipped " + Count(skipped_, "duplicate", "duplicates") +
            " (a more complete copy was written)";
  }
  if (records_->failed() > 0) {
    text += ", " + std::to_string(records_->failed()) + " could not be written";
  }
  if (stopped_) {
    text += ", " + std::to_string(count_ - handled_) + " not written because the run stopped";
  }
  return text;
}

void Extraction::ReportPartialOutput() {
  if (written_ == 0) {
    Complain(progress_, prefix_ + "partial output: none; no complete message was written");
    return;
  }
  std::string where;
  if (out_.to_directory()) {
    where = target_.directory;
    if (!written_names_.empty()) {
      where += " (" + written_names_.front() +
               (written_names_.size() > 1 ? " to " + written_names_.back() : "") + ")";
    }
  }
  if (out_.to_mbox()) {
    where += (where.empty() ? "" : " and ") +
             (out_.mbox_to_stdout() ? std::string("standard output") : target_.mbox);
  }
  if (maildir_) where += (where.empty() ? "" : " and ") + target_.maildir;
  Complain(progress_, prefix_ + "partial output: " +
                          Count(written_, "complete message is", "complete messages are") +
                          " left in " + where);
}

int Extraction::Finish() {
  if (out_.mbox() && !out_.mbox_to_stdout() && !out_.mbox_file().Close() && !stopped_) {
    if (out_.mbox_file().differs()) {
      Stop("cannot resume " + target_.mbox +
           ": it holds more than this run writes; it was left as it is");
    } else {
      Stop("cannot finish writing " + target_.mbox + ": " +
           std::strerror(out_.mbox_file().error()));
      left_incomplete_.push_back(target_.mbox);
    }
  }
  bool stdout_ok = true;
  if (out_.mbox_to_stdout()) stdout_ok = StdoutWritten(progress_);
  if (stopped_) ReportPartialOutput();
  progress_.Clear();
  if (out_.to_directory()) report_.directory = target_.directory;
  if (out_.to_mbox()) report_.mbox = target_.mbox;
  report_.stopped = stopped_;
  report_.left_incomplete = left_incomplete_;
  progress_.Note(prefix_ + Summary());
  const bool complete = !stopped_ && records_->failed() == 0 && stdout_ok;
  return complete ? kExitOk : kExitIncomplete;
}

// Pass one of --dedupe: every message of the run read for its print.
template <typename EachFolder>
DedupePlan PlanDedupe(EachFolder each_folder) {
  RunDuplicates duplicates;
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  each_folder([&](const std::string& label, MessageSource& source) {
    ReadMessage message;
    while (!Interrupted() && source.Next(&message)) {
      const PreparedMessage& p = message.prepared;
      if (!p.opened() || !p.read()) continue;
      duplicates.Add(label, message.index, p.print);
      seen.emplace_back(label, message.index);
    }
  });
  DedupePlan plan;
  for (const auto& [label, index] : seen) plan.Learn(duplicates, label, index);
  return plan;
}

// Writing files needs no parse and no digest; a report or an mbox From line
// needs the parse, a report or --dedupe the digest.
PrepareOptions ForExtract(const ExtractOptions& options) {
  PrepareOptions prepare;
  prepare.raw_output = options.raw;
  prepare.summarise = options.json || !options.mbox.empty();
  prepare.digest = options.json || options.dedupe;
  return prepare;
}

std::string Joined(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The directories that hold a store's per-folder outputs.
bool PrepareStoreDirectory(const std::string& path, Progress& progress) {
  if (path.empty()) return true;
  std::string error;
  OutputDir directory;
  if (!OutputDir::Check(path, &error) || !directory.Open(path, true, &error)) {
    Complain(progress, error + "; nothing was written");
    return false;
  }
  return true;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
  Progress progress(ProgressModeForStderr(true), stderr);
  const std::string shown = options.paths.empty() ? "" : options.paths.front();
  if (options.directory.empty() && options.mbox.empty() && options.maildir.empty()) {
    Complain(progress,
             "extract needs -o DIR (one .eml file per message), --mbox FILE or "
             "--maildir DIR");
    return FailWithJson(options.json, "extract", shown, kExitUsage);
  }
  StorePlan plan;
  if (const int code = PlanStore(options, progress, &plan); code != kExitOk) {
    return FailWithJson(options.json, "extract", shown, code);
  }
  const Store& store = plan.store;
  if (!plan.single && options.mbox == "-") {
    Complain(progress,
             "--mbox - writes one folder; for several give a directory for NAME.mbox "
             "files");
    return FailWithJson(options.json, "extract", "", kExitUsage);
  }
  // A single folder's outputs are the paths given; a store's, one of each
  // per folder below them.
  std::vector<std::unique_ptr<Extraction>> extractions;
  for (const StoreFolder& folder : store.folders) {
    FolderTarget target;
    target.folder = folder.path;
    if (plan.single) {
      target.directory = options.directory;
      target.mbox = options.mbox;
      target.maildir = options.maildir;
    } else {
      target.label = folder.path;
      if (!options.directory.empty()) target.directory = Joined(options.directory, folder.name);
      if (!options.mbox.empty()) target.mbox = Joined(options.mbox, MboxNameOf(folder));
      if (!options.maildir.empty()) {
        target.maildir = options.maildir;
        target.maildir_folder = folder.name;
      }
    }
    extractions.push_back(std::make_unique<Extraction>(
        options, target, progress, plan.single ? "" : FolderPrefix(folder)));
  }
  // Every output is checked before any folder is read.
  const std::string failed_on = plan.single ? shown : "";
  if (!plan.single && (!PrepareStoreDirectory(options.directory, progress) ||
                       !PrepareStoreDirectory(options.mbox, progress))) {
    return FailWithJson(options.json, "extract", failed_on, kExitUsage);
  }
  for (auto& extraction : extractions) {
    if (!extraction->CheckOutputs()) {
      return FailWithJson(options.json, "extract", failed_on, kExitUsage);
    }
  }

  std::optional<DedupePlan> dedupe;
  if (options.dedupe) {
    dedupe = PlanDedupe([&](auto&& take) {
      StoreReader reader(store.folders, ReaderOptions(options, ForExtract(options)));
      for (std::size_t i = 0; i < store.folders.size(); ++i) {
        if (!reader.Open(i).status.ok()) continue;
        StoreSource source(reader, i);
        take(plan.single ? "" : store.folders[i].path, source);
      }
    });
  }
  StoreReader reader(store.folders, ReaderOptions(options, ForExtract(options)));
  reader.SetWaitTick([&] { progress.Scan(reader.ScanPercentage()); });
  RunDuplicates duplicates;
  std::vector<RunReport> reports;
  std::uint64_t messages = 0, fragments = 0, empty = 0, failed = 0, written = 0;
  std::uint64_t skipped = 0;
  std::uint64_t unwritable = 0;  // folders whose outputs could not be made
  bool stopped = false;
  int single_code = kExitOk;
  const WalkOutcome walk = WalkFolders(plan, reader, progress, [&](const FolderVisit& visit) {
    Extraction& extraction = *extractions[visit.i];
    if (!extraction.OpenOutputs(visit.opening.folder.size(), visit.judgement.kind,
                                visit.opening.file->modified, &duplicates,
                                dedupe ? &*dedupe : nullptr)) {
      ++unwritable;
      if (plan.single) single_code = kExitUsage;
      return !plan.single;
    }
    extraction.Scanned(visit.folder.path, *visit.opening.file, visit.opening.folder.summary());
    extraction.Run(visit.messages);
    const int code = extraction.Finish();
    if (plan.single) single_code = code;
    if (code != kExitOk && extraction.stopped()) stopped = true;
    messages += extraction.found();
    fragments += extraction.fragments();
    empty += extraction.empty();
    failed += extraction.failed();
    written += extraction.written();
    skipped += extraction.skipped();
    if (options.json) reports.push_back(std::move(extraction.report()));
    return !stopped;
  });
  if (plan.single) {
    if (walk.refused) return FailWithJson(options.json, "extract", shown, kExitFolder);
    if (single_code == kExitUsage && reports.empty() && unwritable > 0) {
      return FailWithJson(options.json, "extract", shown, kExitUsage);
    }
    if (options.json) {
      StdOut::Get().Line(RunJson(reports.front()));
      if (!StdoutWritten(progress)) return kExitIncomplete;
    }
    if (Interrupted()) EndByInterrupt();
    return single_code;
  }
  const std::uint64_t failed_folders = walk.failed + unwritable;
  if (options.json) {
    StdOut::Get().Line(StoreJson("extract", reports, walk.others, {}, skipped));
    if (!StdoutWritten(progress)) return kExitIncomplete;
  }
  NameOtherFiles(walk.others, progress);
  std::string summary = Count(walk.read, "folder", "folders") + ": " +
                        FoundWords(messages, fragments, empty) + ", wrote " +
                        std::to_string(written);
  if (skipped > 0) summary += ", skipped " + Count(skipped, "duplicate", "duplicates");
  if (failed > 0) summary += ", " + std::to_string(failed) + " could not be written";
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
  return stopped || failed > 0 || failed_folders > 0 ? kExitIncomplete : kExitOk;
}

}  // namespace tabrix_cli
