// tabrix extract: every message found, as DIR/NNNNN.eml and/or into one
// mboxrd file. Nothing that exists is overwritten; the outputs are checked
// before the scan; a run that stops says which complete files it left.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/common.h"
#include "commands/extract_outputs.h"
#include "commands/message_records.h"
#include "exit_codes.h"
#include "extract_resume.h"
#include "interrupt.h"
#include "json_report.h"
#include "mail_date.h"
#include "mbox_writer.h"
#include "message_bytes.h"
#include "message_digest.h"
#include "output_dir.h"
#include "result_words.h"
#include "std_out.h"
#include "text_format.h"

namespace tabrix_cli {
namespace {

// Hands every piece to both outputs and remembers which one refused, and
// whether any byte so far was not zero (looked for only until one is).
class Tee final : public ByteSink {
 public:
  Tee(ByteSink* first, ByteSink* second) : first_(first), second_(second) {}
  bool Write(const char* data, std::size_t size) override {
    if (!nonzero_) nonzero_ = std::any_of(data, data + size, [](char c) { return c != 0; });
    if (first_ != nullptr && !first_->Write(data, size)) {
      first_failed_ = true;
      return false;
    }
    return second_ == nullptr || second_->Write(data, size);
  }
  bool first_failed() const { return first_failed_; }
  bool nonzero() const { return nonzero_; }

 private:
  ByteSink* first_;
  ByteSink* second_;
  bool first_failed_ = false;
  bool nonzero_ = false;
};

class Extraction {
 public:
  Extraction(const ExtractOptions& options, Progress& progress)
      : options_(options), progress_(progress), out_(options, progress) {}

  // Before the scan: see ExtractOutputs::Check.
  bool CheckOutputs() { return out_.Check(); }
  // After the scan: creates the outputs. False (nothing written) when one
  // cannot be.
  bool OpenOutputs(FolderSession& session, const FolderFacts& facts);
  void Run();
  int Finish();

 private:
  // False when the run must stop.
  bool WriteOne(std::uint32_t index, CFolderMessage* message);
  void Fail(std::uint32_t index, CFolderMessage* message, const std::string& reason);
  void Discard(const std::string& name, bool eml_created, std::uint64_t mbox_start);
  void Stop(const std::string& reason);
  void Record(MessageRecord record);
  std::string Summary() const;
  void ReportPartialOutput();

  const ExtractOptions& options_;
  Progress& progress_;
  FolderSession* session_ = nullptr;
  FolderFacts facts_;
  std::uint32_t count_ = 0;
  int index_width_ = 5;
  std::optional<RecordReader> records_;

  ExtractOutputs out_;

  std::vector<std::string> written_names_;
  std::uint32_t written_ = 0;
  std::uint32_t resumed_ = 0;
  std::uint32_t fragments_ = 0;
  std::uint32_t empty_ = 0;
  std::uint32_t failed_ = 0;
  std::uint32_t handled_ = 0;
  std::vector<std::string> left_incomplete_;
  std::optional<std::string> stopped_;
  RunReport report_;
};

bool Extraction::OpenOutputs(FolderSession& session, const FolderFacts& facts) {
  session_ = &session;
  facts_ = facts;
  count_ = session.message_count();
  index_width_ = IndexWidth(count_, 5);
  records_.emplace(session, options_.folder, facts.file, facts.kind, options_.json);
  report_.command = "extract";
  report_.folder = options_.folder;
  report_.read_as = facts.kind == FolderKind::kMbx ? "mbx" : "dbx";
  report_.file_size = facts.file.size;
  report_.scanned = std::min(facts.file.size, kLargestScanned);
  return out_.Open(count_, index_width_);
}

void Extraction::Run() {
  for (std::uint32_t i = 0; i < count_ && !stopped_; ++i) {
    if (Interrupted()) {
      Stop("interrupted");
      break;
    }
    MessageHandle message;
    const int result = session_->OpenMessage(i, &message);
    if (result != tabrix::kOk) {
      MessageRecord record = records_->Refused(i, result);
      if (record.kind == "fragment") {
        ++fragments_;
      } else {
        ++failed_;
        Complain(progress_, "message " + std::to_string(i) +
                                " cannot be opened: " + record.error.value_or(""));
      }
      Record(std::move(record));
    } else if (!WriteOne(i, message.get())) {
      break;
    }
    ++handled_;
  }
}

void Extraction::Record(MessageRecord record) {
  if (options_.json) report_.messages.push_back(std::move(record));
}

void Extraction::Fail(std::uint32_t index, CFolderMessage* message, const std::string& reason) {
  ++failed_;
  Complain(progress_, "message " + std::to_string(index) + " was not written: " + reason);
  if (!options_.json) return;
  MessageRecord record = records_->Describe(index, message, "");
  record.sha256.reset();
  record.duplicate_of.reset();
  record.error = reason;
  record.written = false;
  Record(std::move(record));
}

bool Extraction::WriteOne(std::uint32_t index, CFolderMessage* message) {
  const std::string name = MessageFileName(index, index_width_);
  if (MessageSize(message) == 0 && records_->CutAway()) {
    Fail(index, message, kCutAway);
    return true;
  }
  if (MessageSize(message) == 0) {
    ++empty_;
    if (options_.json) {
      MessageRecord record = records_->Describe(index, message, "");
      record.kind = "empty";
      record.sha256.reset();
      record.duplicate_of.reset();
      record.error = kNoBytes;
      record.written = false;
      Record(std::move(record));
    }
    return true;
  }
  // What went to standard output cannot be taken back, and a resumed mbox
  // is compared as it is written: look first. Other outputs are checked as
  // they are written, and removed.
  int result = tabrix::kOk;
  if ((out_.mbox_to_stdout() || out_.mbox_file().existing() > 0) &&
      !HasNonzeroByte(message, &result)) {
    Fail(index, message,
         result == tabrix::kOk ? kAllZeros : "it cannot be read: " + MessageFailure(result));
    return true;
  }
  bool eml_kept = false;
  if (out_.to_directory() && options_.resume && out_.directory().Exists(name)) {
    const ResumeCheck check = CompareWithFile(message, out_.directory(), name);
    if (!check.same) {
      Fail(index, message,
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
    std::string sender;
    if (EnsureParsed(message)) sender = FirstAddress(message, "From").value_or("");
    mbox_ok = out_.mbox()->Begin(sender, FromLineDate(message, facts_.file.modified));
  }
  Tee tee(eml ? &*eml : nullptr, out_.mbox() ? out_.mbox() : nullptr);
  // The digest only for the report: it costs as much as the writes.
  DigestSink digest(&tee);
  ByteSink& sink = options_.json ? static_cast<ByteSink&>(digest) : tee;
  const CopyResult copy = mbox_ok ? CopyMessage(message, sink) : CopyResult{};
  if (mbox_ok && copy.ok() && out_.mbox()) mbox_ok = out_.mbox()->End();
  // Nothing new went out: every output already held the message.
  const bool kept = (!out_.to_directory() || eml_kept) &&
                    (!out_.mbox() || out_.mbox_file().size() <= out_.mbox_file().existing());
  const bool eml_ok = !eml || (!tee.first_failed() && eml->Close());

  if (mbox_ok && copy.library_result != tabrix::kOk) {
    Discard(name, eml.has_value(), mbox_start);
    Fail(index, message, "it cannot be read: " + MessageFailure(copy.library_result));
    return true;
  }
  if (Interrupted()) {
    Discard(name, eml.has_value(), mbox_start);
    Stop("interrupted");
    return false;
  }
  if (mbox_ok && eml_ok && copy.ok() && !tee.nonzero()) {
    Discard(name, eml.has_value(), mbox_start);
    Fail(index, message, kAllZeros);
    return true;
  }
  if (out_.mbox_file().differs()) {
    Discard(name, eml.has_value(), mbox_start);
    Stop("cannot resume " + options_.mbox + ": from message " + std::to_string(index) +
         " on it holds other bytes than this run writes; it was left as it is");
    return false;
  }
  if (!eml_ok || !mbox_ok || !copy.ok()) {
    const int mbox_error = out_.mbox_to_stdout() ? StdOut::Get().error() : out_.mbox_file().error();
    const std::string reason =
        !eml_ok
            ? "cannot write " + out_.directory().PathOf(name) + ": " + std::strerror(eml->error())
            : "cannot write " +
                  std::string(out_.mbox_to_stdout() ? "to standard output" : options_.mbox) + ": " +
                  std::strerror(mbox_error);
    Discard(name, eml.has_value(), mbox_start);
    Stop(reason);
    return false;
  }
  ++written_;
  resumed_ += kept;
  if (eml) written_names_.push_back(name);
  if (options_.json) {
    MessageRecord record = records_->Describe(index, message, digest.HexDigest());
    record.written = true;
    record.resumed = kept;
    if (out_.to_directory()) record.file = out_.directory().PathOf(name);
    Record(std::move(record));
  }
  if (kept) {
    progress_.Step(index + 1, count_,
                   "kept message " + std::to_string(index) + " (already complete)");
    return true;
  }
  const std::string where =
      eml ? out_.directory().PathOf(name)
          : "message " + std::to_string(index) + " to " +
                (out_.mbox_to_stdout() ? std::string("standard output") : options_.mbox);
  progress_.Step(index + 1, count_,
                 "wrote " + where + " (" + Count(copy.bytes, "byte", "bytes") + ")");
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
    left_incomplete_.push_back(options_.mbox);
    Complain(progress_, options_.mbox +
                            " ends with an incomplete message: it cannot be cut "
                            "back: " +
                            std::strerror(out_.mbox_file().error()));
  }
}

void Extraction::Stop(const std::string& reason) {
  stopped_ = reason;
  Complain(progress_, "extract stopped: " + reason);
}

std::string Extraction::Summary() const {
  const std::uint32_t messages = count_ - fragments_ - empty_;
  std::string text =
      FoundWords(messages, fragments_, empty_) + ", wrote " + std::to_string(written_);
  if (resumed_ > 0) text += " (" + std::to_string(resumed_) + " already complete, kept)";
  if (failed_ > 0) text += ", " + std::to_string(failed_) + " could not be written";
  if (stopped_) {
    text += ", " + std::to_string(count_ - handled_) + " not written because the run stopped";
  }
  return text;
}

void Extraction::ReportPartialOutput() {
  if (written_ == 0) {
    Complain(progress_, "partial output: none; no complete message was written");
    return;
  }
  std::string where;
  if (out_.to_directory()) {
    where = options_.directory;
    if (!written_names_.empty()) {
      where += " (" + written_names_.front() +
               (written_names_.size() > 1 ? " to " + written_names_.back() : "") + ")";
    }
  }
  if (out_.to_mbox()) {
    where += (where.empty() ? "" : " and ") +
             (out_.mbox_to_stdout() ? std::string("standard output") : options_.mbox);
  }
  Complain(progress_,
           "partial output: " + Count(written_, "complete message is", "complete messages are") +
               " left in " + where);
}

int Extraction::Finish() {
  if (out_.mbox() && !out_.mbox_to_stdout() && !out_.mbox_file().Close() && !stopped_) {
    if (out_.mbox_file().differs()) {
      Stop("cannot resume " + options_.mbox +
           ": it holds more than this run writes; it was "
           "left as it is");
    } else {
      Stop("cannot finish writing " + options_.mbox + ": " +
           std::strerror(out_.mbox_file().error()));
      left_incomplete_.push_back(options_.mbox);
    }
  }
  bool stdout_ok = true;
  if (out_.mbox_to_stdout()) stdout_ok = StdoutWritten(progress_);
  if (stopped_) ReportPartialOutput();
  progress_.Clear();
  if (options_.json) {
    if (out_.to_directory()) report_.directory = options_.directory;
    if (out_.to_mbox()) report_.mbox = options_.mbox;
    report_.stopped = stopped_;
    report_.left_incomplete = left_incomplete_;
    StdOut::Get().Line(RunJson(report_));
    stdout_ok = StdoutWritten(progress_);
  }
  progress_.Note(Summary());
  if (Interrupted()) EndByInterrupt();
  const bool complete = !stopped_ && failed_ == 0 && stdout_ok;
  return complete ? kExitOk : kExitIncomplete;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
  Progress progress(ProgressModeForStderr(true), stderr);
  if (options.directory.empty() && options.mbox.empty()) {
    Complain(progress, "extract needs -o DIR (one .eml file per message) or --mbox FILE");
    return FailWithJson(options.json, "extract", options.folder, kExitUsage);
  }
  Extraction extraction(options, progress);
  if (!extraction.CheckOutputs()) {
    return FailWithJson(options.json, "extract", options.folder, kExitUsage);
  }
  FolderSession session;
  FolderFacts facts;
  if (!OpenFolder(session, options, progress, &facts)) {
    return FailWithJson(options.json, "extract", options.folder, kExitFolder);
  }
  if (!extraction.OpenOutputs(session, facts)) {
    return FailWithJson(options.json, "extract", options.folder, kExitUsage);
  }
  extraction.Run();
  return extraction.Finish();
}

}  // namespace tabrix_cli
