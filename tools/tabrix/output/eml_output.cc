// -o DIR: one NNNNN.eml per message, the file carrying the message's date.
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/terminal_text.h"
#include "output/file_names.h"
#include "output/file_times.h"
#include "output/output_dir.h"
#include "output/outputs.h"
#include "output/resume.h"

namespace tabrix_cli {
namespace {

class EmlDirectory final : public MessageOutput {
 public:
  EmlDirectory(std::string path, bool resume, Reporter& reporter)
      : path_(std::move(path)), resume_(resume), reporter_(reporter) {}

  bool Check() override {
    std::string error;
    if (!OutputDir::Check(path_, &error)) {
      reporter_.Complain(error + "; nothing was written");
      return false;
    }
    OutputDir existing;
    if (!resume_ && existing.Open(path_, false, &error) && existing.HasNumberedName(".eml")) {
      reporter_.Complain(path_ +
                         " already holds numbered .eml files; extract never overwrites a "
                         "file, so nothing was written: give an empty or new directory, or "
                         "--resume to finish an earlier run into it");
      return false;
    }
    return true;
  }

  bool Open(std::uint64_t count, int index_width) override {
    index_width_ = index_width;
    std::string error;
    if (!directory_.Open(path_, true, &error)) {
      reporter_.Complain(error);
      return false;
    }
    return resume_ || NamesFree(count);
  }

  std::optional<std::string> Refuses(const Outgoing& m) override {
    name_ = MessageFileName(m.index, index_width_);
    kept_ = false;
    created_ = false;
    if (!resume_ || !directory_.Exists(name_)) return std::nullopt;
    const ResumeCheck check = CompareWithFile(m.bytes, directory_, name_);
    if (!check.same) return directory_.PathOf(name_) + " " + check.why + "; it was left as it is";
    kept_ = true;
    return std::nullopt;
  }

  Put Write(const Outgoing& m) override {
    if (kept_) return {Put::kKept, ""};
    const int fd = directory_.Create(name_);
    if (fd < 0) {
      return {Put::kStop,
              "cannot create " + directory_.PathOf(name_) + ": " +
                  (errno == EEXIST ? std::string("a file of that name appeared while extracting; "
                                                 "it was not touched")
                                   : std::strerror(errno))};
    }
    created_ = true;
    OutputFile file(fd);
    bool ok = file.Write(m.bytes.data(), m.bytes.size());
    // The file shows the message's own date, not the run's.
    if (ok && m.date) SetFileTime(file.fd(), m.date->unix_time);
    ok = file.Close() && ok;
    if (!ok) {
      return {Put::kStop,
              "cannot write " + directory_.PathOf(name_) + ": " + std::strerror(file.error())};
    }
    written_names_.push_back(name_);
    return {Put::kWritten, ""};
  }

  void Discard(const Outgoing&, std::vector<std::string>* left_incomplete) override {
    if (!created_) return;
    if (!written_names_.empty() && written_names_.back() == name_) written_names_.pop_back();
    if (!directory_.Remove(name_)) {
      left_incomplete->push_back(directory_.PathOf(name_));
      reporter_.Complain("the incomplete file " + directory_.PathOf(name_) +
                         " cannot be removed: " + std::strerror(errno));
    }
  }

  Finished Finish(bool, std::vector<std::string>*) override { return {}; }

  std::optional<std::string> FileOf(const Outgoing&) const override {
    return directory_.PathOf(name_);
  }

  std::string Holding() const override {
    if (written_names_.empty()) return path_;
    return path_ + " (" + written_names_.front() +
           (written_names_.size() > 1 ? " to " + written_names_.back() : "") + ")";
  }

  std::optional<std::string> ReportedDirectory() const override { return path_; }
  std::string StepWords(const Outgoing&) const override { return directory_.PathOf(name_); }

 private:
  bool NamesFree(std::uint64_t count) {
    std::vector<std::string> taken;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::string name = MessageFileName(i, index_width_);
      if (directory_.Exists(name)) taken.push_back(name);
    }
    if (taken.empty()) return true;
    std::string text = directory_.PathOf(taken.front()) + " already exists";
    if (taken.size() > 1) {
      text += " (and " + Count(taken.size() - 1, "other name", "other names") +
              " this folder needs are taken)";
    }
    reporter_.Complain(text +
                       "; extract never overwrites a file, so nothing was written: "
                       "give an empty or new directory");
    return false;
  }

  const std::string path_;
  const bool resume_;
  Reporter& reporter_;
  OutputDir directory_;
  int index_width_ = 5;
  // The message in hand: its file's name, whether --resume keeps the one
  // there, whether this run created it.
  std::string name_;
  bool kept_ = false;
  bool created_ = false;
  std::vector<std::string> written_names_;
};

}  // namespace

std::unique_ptr<MessageOutput> MakeEmlDirectory(const OutputTargets& targets, Reporter& reporter) {
  return std::make_unique<EmlDirectory>(targets.directory, targets.resume, reporter);
}

}  // namespace tabrix_cli
