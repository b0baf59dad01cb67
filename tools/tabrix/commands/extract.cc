// tabrix extract: every message found, as DIR/NNNNN.eml and/or into one
// mboxrd file. Nothing that exists is overwritten; the outputs are checked
// before the scan; a run that stops says which complete files it left.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/common.h"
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

// Hands every piece to both outputs and remembers which one refused.
class Tee final : public ByteSink {
 public:
  Tee(ByteSink* first, ByteSink* second) : first_(first), second_(second) {}
  bool Write(const char* data, std::size_t size) override {
    if (first_ != nullptr && !first_->Write(data, size)) {
      first_failed_ = true;
      return false;
    }
    return second_ == nullptr || second_->Write(data, size);
  }
  bool first_failed() const { return first_failed_; }

 private:
  ByteSink* first_;
  ByteSink* second_;
  bool first_failed_ = false;
};

class Extraction {
 public:
  Extraction(const ExtractOptions& options, Progress& progress)
      : options_(options), progress_(progress) {}

  // Before the scan: the outputs can be made and no name they need is
  // taken (as far as can be told without the message count). False, the
  // reason said, when not.
  bool CheckOutputs();
  // After the scan: creates them. False (nothing written) when one cannot be.
  bool OpenOutputs(FolderSession& session, const FolderFacts& facts);
  void Run();
  int Finish();

 private:
  bool CheckMbox();
  bool NamesFree();
  bool CreateMbox();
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

  bool to_directory_ = false;
  OutputDir directory_;
  bool to_mbox_ = false;
  bool mbox_to_stdout_ = false;
  OutputDir mbox_directory_;
  std::string mbox_name_;
  OutputFile mbox_file_;
  ByteSink* mbox_sink_ = nullptr;
  std::optional<MboxWriter> mbox_;

  std::vector<std::string> written_names_;
  std::uint32_t written_ = 0;
  std::uint32_t resumed_ = 0;
  std::uint32_t fragments_ = 0;
  std::uint32_t failed_ = 0;
  std::uint32_t handled_ = 0;
  std::vector<std::string> left_incomplete_;
  std::optional<std::string> stopped_;
  RunReport report_;
};

bool Extraction::CheckOutputs() {
  to_directory_ = !options_.directory.empty();
  to_mbox_ = !options_.mbox.empty();
  mbox_to_stdout_ = options_.mbox == "-";
  if (mbox_to_stdout_ && options_.json) {
    Complain(progress_, "--mbox - and --json both want standard output; give one of them");
    return false;
  }
  if (options_.resume && to_mbox_) {
    Complain(progress_, "--resume works with -o DIR only: an mbox is written whole, in one run");
    return false;
  }
  if (to_mbox_ && !mbox_to_stdout_ && !CheckMbox()) return false;
  if (!to_directory_) return true;
  std::string error;
  if (!OutputDir::Check(options_.directory, &error)) {
    Complain(progress_, error + "; nothing was written");
    return false;
  }
  OutputDir existing;
  if (!options_.resume && existing.Open(options_.directory, false, &error) &&
      existing.HasNumberedName(".eml")) {
    Complain(progress_, options_.directory +
                            " already holds numbered .eml files; extract never overwrites a "
                            "file, so nothing was written: give an empty or new directory, or "
                            "--resume to finish an earlier run into it");
    return false;
  }
  return true;
}

bool Extraction::CheckMbox() {
  const std::string& path = options_.mbox;
  const std::size_t slash = path.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  mbox_name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (mbox_name_.empty() || mbox_name_ == "." || mbox_name_ == "..") {
    Complain(progress_, "--mbox needs the name of a file to create, not " + path);
    return false;
  }
  std::string error;
  if (!mbox_directory_.Open(parent, false, &error, true)) {
    Complain(progress_, "cannot create " + path + ": " + error);
    return false;
  }
  if (mbox_directory_.Exists(mbox_name_)) {
    Complain(progress_, path +
                            " already exists; extract never overwrites a file, so nothing "
                            "was written: give a new file name");
    return false;
  }
  return true;
}

bool Extraction::OpenOutputs(FolderSession& session, const FolderFacts& facts) {
  session_ = &session;
  facts_ = facts;
  count_ = session.message_count();
  index_width_ = IndexWidth(count_, 5);
  records_.emplace(session, facts.kind);
  report_.command = "extract";
  report_.folder = options_.folder;
  report_.read_as = facts.kind == FolderKind::kMbx ? "mbx" : "dbx";
  if (to_directory_) {
    std::string error;
    if (!directory_.Open(options_.directory, true, &error)) {
      Complain(progress_, error);
      return false;
    }
    if (!options_.resume && !NamesFree()) return false;
  }
  if (!to_mbox_) return true;
  if (mbox_to_stdout_) {
    mbox_sink_ = &StdOut::Get();
  } else if (!CreateMbox()) {
    return false;
  }
  mbox_.emplace(mbox_sink_);
  return true;
}

bool Extraction::NamesFree() {
  std::vector<std::string> taken;
  for (std::uint32_t i = 0; i < count_; ++i) {
    const std::string name = MessageFileName(i, index_width_);
    if (directory_.Exists(name)) taken.push_back(name);
  }
  if (taken.empty()) return true;
  std::string text = directory_.PathOf(taken.front()) + " already exists";
  if (taken.size() > 1) {
    text += " (and " + Count(taken.size() - 1, "other name", "other names") +
            " this folder needs are taken)";
  }
  Complain(progress_, text +
                          "; extract never overwrites a file, so nothing was written: "
                          "give an empty or new directory");
  return false;
}

bool Extraction::CreateMbox() {
  const int fd = mbox_directory_.Create(mbox_name_);
  if (fd < 0) {
    Complain(progress_,
             "cannot create " + options_.mbox + ": " +
                 (errno == EEXIST ? std::string("it already exists") : std::strerror(errno)) +
                 "; nothing was written");
    return false;
  }
  mbox_file_.Adopt(fd);
  mbox_sink_ = &mbox_file_;
  return true;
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
  int result = tabrix::kOk;
  if (!HasNonzeroByte(message, &result)) {
    Fail(index, message,
         result == tabrix::kOk ? kAllZeros : "it cannot be read: " + MessageFailure(result));
    return true;
  }
  if (to_directory_ && options_.resume && directory_.Exists(name)) {
    const ResumeCheck check = CompareWithFile(message, directory_, name);
    if (check.same) {
      ++written_;
      ++resumed_;
      progress_.Step(index + 1, count_, "kept " + directory_.PathOf(name) + " (already complete)");
      if (options_.json) {
        MessageRecord record = records_->Describe(index, message, check.sha256);
        record.written = true;
        record.resumed = true;
        record.file = directory_.PathOf(name);
        Record(std::move(record));
      }
      return true;
    }
    Fail(index, message, directory_.PathOf(name) + " " + check.why + "; it was left as it is");
    return true;
  }
  std::optional<OutputFile> eml;
  if (to_directory_) {
    const int fd = directory_.Create(name);
    if (fd < 0) {
      Stop("cannot create " + directory_.PathOf(name) + ": " +
           (errno == EEXIST ? std::string("a file of that name appeared while extracting; it "
                                          "was not touched")
                            : std::strerror(errno)));
      return false;
    }
    eml.emplace(fd);
  }
  const std::uint64_t mbox_start = mbox_file_.size();
  bool mbox_ok = true;
  if (mbox_) {
    std::string sender;
    if (EnsureParsed(message)) sender = FirstAddress(message, "From").value_or("");
    mbox_ok = mbox_->Begin(sender, FromLineDate(message, facts_.file.modified));
  }
  Tee tee(eml ? &*eml : nullptr, mbox_ ? &*mbox_ : nullptr);
  DigestSink digest(&tee);
  const CopyResult copy = mbox_ok ? CopyMessage(message, digest) : CopyResult{};
  if (mbox_ok && copy.ok() && mbox_) mbox_ok = mbox_->End();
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
  if (!eml_ok || !mbox_ok || !copy.ok()) {
    const int mbox_error = mbox_to_stdout_ ? StdOut::Get().error() : mbox_file_.error();
    const std::string reason =
        !eml_ok ? "cannot write " + directory_.PathOf(name) + ": " + std::strerror(eml->error())
                : "cannot write " +
                      std::string(mbox_to_stdout_ ? "to standard output" : options_.mbox) + ": " +
                      std::strerror(mbox_error);
    Discard(name, eml.has_value(), mbox_start);
    Stop(reason);
    return false;
  }
  ++written_;
  if (eml) written_names_.push_back(name);
  if (options_.json) {
    MessageRecord record = records_->Describe(index, message, digest.HexDigest());
    record.written = true;
    if (eml) record.file = directory_.PathOf(name);
    Record(std::move(record));
  }
  const std::string where =
      eml ? directory_.PathOf(name)
          : "message " + std::to_string(index) + " to " +
                (mbox_to_stdout_ ? std::string("standard output") : options_.mbox);
  progress_.Step(index + 1, count_,
                 "wrote " + where + " (" + Count(copy.bytes, "byte", "bytes") + ")");
  return true;
}

void Extraction::Discard(const std::string& name, bool eml_created, std::uint64_t mbox_start) {
  if (eml_created && !directory_.Remove(name)) {
    left_incomplete_.push_back(directory_.PathOf(name));
    Complain(progress_, "the incomplete file " + directory_.PathOf(name) +
                            " cannot be removed: " + std::strerror(errno));
  }
  if (mbox_) mbox_->Drop();
  if (mbox_ && mbox_to_stdout_) {
    left_incomplete_.push_back("standard output");
    Complain(progress_, "standard output may end with an incomplete message");
    return;
  }
  if (mbox_ && mbox_file_.size() != mbox_start && !mbox_file_.Truncate(mbox_start)) {
    left_incomplete_.push_back(options_.mbox);
    Complain(progress_, options_.mbox +
                            " ends with an incomplete message: it cannot be cut "
                            "back: " +
                            std::strerror(mbox_file_.error()));
  }
}

void Extraction::Stop(const std::string& reason) {
  stopped_ = reason;
  Complain(progress_, "extract stopped: " + reason);
}

std::string Extraction::Summary() const {
  const std::uint32_t messages = count_ - fragments_;
  std::string text = FoundWords(messages, fragments_) + ", wrote " + std::to_string(written_);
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
  if (to_directory_) {
    where = options_.directory;
    if (!written_names_.empty()) {
      where += " (" + written_names_.front() +
               (written_names_.size() > 1 ? " to " + written_names_.back() : "") + ")";
    }
  }
  if (to_mbox_) {
    where += (where.empty() ? "" : " and ") +
             (mbox_to_stdout_ ? std::string("standard output") : options_.mbox);
  }
  Complain(progress_,
           "partial output: " + Count(written_, "complete message is", "complete messages are") +
               " left in " + where);
}

int Extraction::Finish() {
  if (mbox_ && !mbox_to_stdout_ && !mbox_file_.Close() && !stopped_) {
    Stop("cannot finish writing " + options_.mbox + ": " + std::strerror(mbox_file_.error()));
    left_incomplete_.push_back(options_.mbox);
  }
  bool stdout_ok = true;
  if (mbox_to_stdout_) stdout_ok = StdoutWritten(progress_);
  if (stopped_) ReportPartialOutput();
  progress_.Clear();
  if (options_.json) {
    if (to_directory_) report_.directory = options_.directory;
    if (to_mbox_) report_.mbox = options_.mbox;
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
