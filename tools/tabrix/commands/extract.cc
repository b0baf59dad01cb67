// tabrix extract: every message found, as DIR/NNNNN.eml and/or into one
// mboxrd file. Nothing that exists is overwritten; a run that stops on a
// write error says which complete files it left.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/common.h"
#include "exit_codes.h"
#include "interrupt.h"
#include "json_report.h"
#include "mbox_writer.h"
#include "message_bytes.h"
#include "mime_access.h"
#include "output_dir.h"
#include "result_words.h"
#include "text_format.h"

namespace tabrix_cli {
namespace {

constexpr const char* kEpoch = "Thu Jan  1 00:00:00 1970";

// Hands every piece to both outputs and remembers which one refused; stops
// the copy when the run is interrupted.
class Tee final : public ByteSink {
 public:
  Tee(ByteSink* first, ByteSink* second) : first_(first), second_(second) {}
  bool Write(const char* data, std::size_t size) override {
    if (Interrupted()) {
      interrupted_ = true;
      return false;
    }
    if (first_ != nullptr && !first_->Write(data, size)) {
      first_failed_ = true;
      return false;
    }
    if (second_ != nullptr && !second_->Write(data, size)) return false;
    return true;
  }
  bool first_failed() const { return first_failed_; }
  bool interrupted() const { return interrupted_; }

 private:
  ByteSink* first_;
  ByteSink* second_;
  bool first_failed_ = false;
  bool interrupted_ = false;
};

struct Failure {
  std::uint32_t index;
  std::string reason;
};

class Extraction {
 public:
  Extraction(const ExtractOptions& options, FolderSession& session, Progress& progress)
      : options_(options),
        session_(session),
        progress_(progress),
        count_(session.message_count()) {}

  // Opens DIR and FILE and makes sure no name they need is taken. False
  // (nothing written, the reason said) when one cannot be used.
  bool PrepareOutputs();
  void Run();
  int Finish();

 private:
  bool PrepareDirectory();
  bool CheckMbox();
  bool CreateMbox();
  // False when the run must stop.
  bool WriteOne(std::uint32_t index, CFolderMessage* message);
  void Discard(const std::string& name, bool eml_created, std::uint64_t mbox_start);
  void Stop(const std::string& reason);
  std::string Summary() const;
  void ReportPartialOutput();

  const ExtractOptions& options_;
  FolderSession& session_;
  Progress& progress_;
  const std::uint32_t count_;

  bool to_directory_ = false;
  OutputDir directory_;
  bool to_mbox_ = false;
  OutputDir mbox_directory_;
  std::string mbox_name_;
  OutputFile mbox_file_;
  std::optional<MboxWriter> mbox_;

  std::vector<std::string> written_names_;
  std::uint32_t written_ = 0;
  std::uint32_t handled_ = 0;
  std::vector<Failure> not_opened_;
  std::vector<Failure> not_read_;
  std::vector<std::string> left_incomplete_;
  std::optional<std::string> stopped_;
  std::vector<ExtractEntry> entries_;
};

bool Extraction::PrepareOutputs() {
  to_directory_ = !options_.directory.empty();
  to_mbox_ = !options_.mbox.empty();
  if (to_mbox_ && !CheckMbox()) return false;
  if (to_directory_ && !PrepareDirectory()) return false;
  return !to_mbox_ || CreateMbox();
}

bool Extraction::PrepareDirectory() {
  std::string error;
  if (!directory_.Open(options_.directory, true, &error)) {
    Complain(progress_, error);
    return false;
  }
  std::vector<std::string> taken;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (directory_.Exists(MessageFileName(i))) taken.push_back(MessageFileName(i));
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
  if (!mbox_directory_.Open(parent, false, &error)) {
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
  mbox_.emplace(&mbox_file_);
  return true;
}

void Extraction::Run() {
  for (std::uint32_t i = 0; i < count_ && !stopped_; ++i) {
    if (Interrupted()) {
      Stop("interrupted");
      break;
    }
    MessageHandle message;
    const int result = session_.OpenMessage(i, &message);
    if (result != tabrix::kOk) {
      not_opened_.push_back({i, MessageFailure(result)});
      Complain(progress_,
               "message " + std::to_string(i) + " cannot be opened: " + not_opened_.back().reason);
      entries_.push_back(ExtractEntry{i, false, not_opened_.back().reason, 0, false, {}});
    } else if (!WriteOne(i, message.get())) {
      break;
    }
    ++handled_;
  }
}

bool Extraction::WriteOne(std::uint32_t index, CFolderMessage* message) {
  const std::string name = MessageFileName(index);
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
    std::string date = kEpoch;
    std::string sender;
    if (EnsureParsed(message)) {
      if (std::optional<MailDate> d = HeaderDate(message, "Date"))
        date = MboxDate(*d).value_or(kEpoch);
      sender = FirstAddress(message, "From").value_or("");
    }
    mbox_ok = mbox_->Begin(sender, date);
  }
  Tee tee(eml ? &*eml : nullptr, mbox_ ? &*mbox_ : nullptr);
  const CopyResult copy = mbox_ok ? CopyMessage(message, tee) : CopyResult{};
  if (mbox_ok && copy.ok() && mbox_) mbox_ok = mbox_->End();
  const bool eml_ok = !eml || (!tee.first_failed() && eml->Close());

  if (mbox_ok && copy.library_result != tabrix::kOk) {
    not_read_.push_back({index, MessageFailure(copy.library_result)});
    Complain(progress_,
             "message " + std::to_string(index) + " cannot be read: " + not_read_.back().reason);
    entries_.push_back(ExtractEntry{index, false, not_read_.back().reason, 0, false, {}});
    Discard(name, eml.has_value(), mbox_start);
    return true;
  }
  if (tee.interrupted()) {
    Discard(name, eml.has_value(), mbox_start);
    Stop("interrupted");
    return false;
  }
  if (!eml_ok || !mbox_ok || !copy.ok()) {
    const std::string reason =
        !eml_ok ? "cannot write " + directory_.PathOf(name) + ": " + std::strerror(eml->error())
                : "cannot write " + options_.mbox + ": " + std::strerror(mbox_file_.error());
    Discard(name, eml.has_value(), mbox_start);
    Stop(reason);
    return false;
  }
  ++written_;
  if (eml) written_names_.push_back(name);
  entries_.push_back(
      ExtractEntry{index, true, "", copy.bytes, message->fixed_block,
                   eml ? std::optional<std::string>(directory_.PathOf(name)) : std::nullopt});
  const std::string where =
      eml ? directory_.PathOf(name) : "message " + std::to_string(index) + " to " + options_.mbox;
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
  std::string text =
      "found " + Count(count_, "message", "messages") + ", wrote " + std::to_string(written_);
  if (!not_opened_.empty())
    text += ", " + std::to_string(not_opened_.size()) + " could not be opened";
  if (!not_read_.empty()) text += ", " + std::to_string(not_read_.size()) + " could not be read";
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
    where = options_.directory + " (" + written_names_.front() +
            (written_names_.size() > 1 ? " to " + written_names_.back() : "") + ")";
  }
  if (to_mbox_) where += (where.empty() ? "" : " and ") + options_.mbox;
  Complain(progress_,
           "partial output: " + Count(written_, "complete message is", "complete messages are") +
               " left in " + where);
}

int Extraction::Finish() {
  if (mbox_ && !mbox_file_.Close() && !stopped_) {
    Stop("cannot finish writing " + options_.mbox + ": " + std::strerror(mbox_file_.error()));
    left_incomplete_.push_back(options_.mbox);
  }
  if (stopped_) ReportPartialOutput();
  progress_.Clear();
  if (options_.json) {
    ExtractReport report;
    report.folder = options_.folder;
    report.found = count_;
    report.written = written_;
    report.not_opened = static_cast<std::uint32_t>(not_opened_.size());
    report.not_read = static_cast<std::uint32_t>(not_read_.size());
    if (to_directory_) report.directory = options_.directory;
    if (to_mbox_) report.mbox = options_.mbox;
    report.stopped = stopped_;
    report.left_incomplete = left_incomplete_;
    report.messages = entries_;
    std::printf("%s\n", ExtractJson(report).c_str());
    std::fflush(stdout);
  }
  progress_.Note(Summary());
  const bool complete = !stopped_ && not_opened_.empty() && not_read_.empty();
  return complete ? kExitOk : kExitIncomplete;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
  Progress progress(ProgressModeForStderr(true), stderr);
  if (options.directory.empty() && options.mbox.empty()) {
    Complain(progress, "extract needs -o DIR (one .eml file per message) or --mbox FILE");
    return kExitUsage;
  }
  CatchInterrupts();
  FolderSession session;
  if (!OpenFolder(session, options.folder, progress)) {
    return Interrupted() ? kExitIncomplete : kExitFolder;
  }
  Extraction extraction(options, session, progress);
  if (!extraction.PrepareOutputs()) return kExitUsage;
  extraction.Run();
  return extraction.Finish();
}

}  // namespace tabrix_cli
