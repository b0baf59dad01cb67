// --maildir DIR: each message a file of its own in DIR/cur (in a store run,
// the Inbox's there and every other folder's in its Maildir++ folder
// DIR/.NAME/cur), carrying the message's date, and the $Recovered keyword
// where the message has a recovery field.
#include <cerrno>
#include <cstring>

#include "output/file_times.h"
#include "output/maildir_writer.h"
#include "output/output_dir.h"
#include "output/outputs.h"
#include "repair/recovery_note.h"

namespace tabrix_cli {
namespace {

class Maildir final : public MessageOutput {
 public:
  Maildir(std::string path, std::string subfolder, bool resume, Reporter& reporter)
      : path_(std::move(path)),
        subfolder_(std::move(subfolder)),
        resume_(resume),
        reporter_(reporter) {}

  bool Check() override {
    if (resume_) {
      reporter_.Complain(
          "--resume works with -o DIR and --mbox FILE: a Maildir's messages get new names in "
          "every run");
      return false;
    }
    // Before the scan, in -o's words: only the Maildir itself is created.
    std::string error;
    if (!OutputDir::Check(path_, &error)) {
      reporter_.Complain(error + "; nothing was written");
      return false;
    }
    return true;
  }

  bool Open(std::uint64_t, int) override {
    std::string error;
    if (!writer_.Open(path_, subfolder_, &error)) {
      reporter_.Complain(error + "; nothing was written");
      return false;
    }
    return true;
  }

  std::optional<std::string> Refuses(const Outgoing&) override { return std::nullopt; }

  Put Write(const Outgoing& m) override {
    std::string name;
    const int fd = writer_.Begin(
        &name, m.date ? std::optional<std::int64_t>(m.date->unix_time) : std::nullopt);
    if (fd < 0) {
      return {Put::kStop, "cannot create a message file in " + path_ + ": " + std::strerror(errno)};
    }
    OutputFile file(fd);
    const bool ok = file.Write(m.bytes.data(), m.bytes.size());
    if (ok && m.date) SetFileTime(file.fd(), m.date->unix_time);
    if (!file.Close() || !ok) {
      const int error = file.error();
      writer_.Abort(name);
      return {Put::kStop, "cannot write into " + path_ + ": " + std::strerror(error)};
    }
    // The folder's marks as info letters; a message the tool changed or
    // found damaged carries the keyword an IMAP client shows beside its
    // flags, as its recovery field says (lower case: after the capitals).
    const std::string flags =
        MaildirLetters(m.record.mail_marks) +
        (m.record.recovery_field.empty() ? "" : writer_.KeywordLetter(kRecoveredKeyword));
    if (!writer_.Commit(name, flags)) {
      const int error = errno;
      writer_.Abort(name);
      return {Put::kStop, "cannot move a message into " + path_ + "/cur: " + std::strerror(error)};
    }
    current_ = writer_.CurPathOf(name, flags);
    return {Put::kWritten, ""};
  }

  // A message in cur/ is complete as it is; one that failed was taken out
  // of tmp/ already.
  void Discard(const Outgoing&, std::vector<std::string>*) override {}

  Finished Finish(bool, std::vector<std::string>*) override { return {}; }

  std::optional<std::string> FileOf(const Outgoing&) const override { return current_; }
  std::string Holding() const override { return path_; }
  std::string StepWords(const Outgoing&) const override { return current_; }

 private:
  const std::string path_;
  const std::string subfolder_;
  const bool resume_;
  Reporter& reporter_;
  MaildirWriter writer_;
  std::string current_;  // the message in hand's file in cur/
};

}  // namespace

std::unique_ptr<MessageOutput> MakeMaildir(const OutputTargets& targets, Reporter& reporter) {
  return std::make_unique<Maildir>(targets.maildir, targets.maildir_folder, targets.resume,
                                   reporter);
}

}  // namespace tabrix_cli
