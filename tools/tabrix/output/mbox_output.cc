// --mbox FILE (or - for standard output): every message into one mboxrd
// file, each after its "From " line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "cli/interrupt.h"
#include "output/mbox_status.h"
#include "output/mbox_writer.h"
#include "output/output_dir.h"
#include "output/outputs.h"
#include "repair/recovery_note.h"

namespace tabrix_cli {
namespace {

// Sends the messages of a run, one after another, to a single file or to standard output, the
// choice being fixed at construction. Check settles the target and opens its directory; Open then
// makes the file or takes up an existing one and ties the mbox writer to it. Write notes the
// offset where its message begins, and Discard uses that offset to take a failed message out
// again. Finish flushes or closes the target and puts a late failure into words.
class Mbox final : public MessageOutput {
 public:
  // The test for "-" reads the member path_, since the parameter of nearly the same name is
  // already moved from. It relies on path_ being declared before to_stdout_, as members are
  // initialized in declaration order.
  Mbox(std::string path, bool resume, bool json, StdOut& out, Reporter& reporter)
      : path_(std::move(path)),
        resume_(resume),
        json_(json),
        to_stdout_(path_ == "-"),
        out_(out),
        reporter_(reporter) {}

  // Must succeed before Open for a file target, because it fills directory_ and name_, which
  // CreateFile works with. It creates nothing itself, so a refusal here leaves the disk as it was.
  bool Check() override {
    if (to_stdout_ && json_) {
      reporter_.Complain("--mbox - and --json both want standard output; give one of them");
      return false;
    }
    if (resume_ && to_stdout_) {
      reporter_.Complain("--resume cannot continue standard output; give --mbox a file");
      return false;
    }
    if (to_stdout_) return true;
    // Splits the path at its last slash: "a/b.mbox" gives "a" and "b.mbox", "/b.mbox" gives "/"
    // and "b.mbox", and a bare "b.mbox" gives ".". A path ending in a slash leaves an empty name,
    // refused below.
    const std::size_t slash = path_.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") {
      reporter_.Complain("--mbox needs the name of a file to create, not " + path_ +
                         "; nothing was written");
      return false;
    }
    std::string error;
    struct stat st;
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      // As -o words it: only the output itself is created.
      reporter_.Complain("cannot create " + path_ + ": " + parent +
                         " is not an existing directory (the mbox's directory is not created); "
                         "nothing was written");
      return false;
    }
    if (!directory_.Open(parent, false, &error, true)) {
      reporter_.Complain("cannot create " + path_ + ": " + error + "; nothing was written");
      return false;
    }
    if (::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      reporter_.Complain(path_ +
                         " is a directory; --mbox takes the name of a new file (a directory "
                         "only for the NAME.mbox files of several folders), so nothing was "
                         "written");
      return false;
    }
    // With resume, a file that is already there is the expected case; CreateFile examines it.
    if (resume_) return true;
    if (directory_.Exists(name_)) {
      reporter_.Complain(path_ +
                         " already exists; extract never overwrites a file, so nothing "
                         "was written: give a new file name");
      return false;
    }
    return true;
  }

  bool Open(std::uint64_t, int) override {
    if (to_stdout_) {
      writer_.emplace(&out_);
      return true;
    }
    if (!CreateFile()) return false;
    writer_.emplace(&file_);
    return true;
  }

  std::optional<std::string> Refuses(const Outgoing&) override { return std::nullopt; }

  Put Write(const Outgoing& m) override {
    // Taken before the first byte goes out, as Discard needs it even when the "From " line itself
    // fails.
    start_ = to_stdout_ ? out_.taken() : file_.size();
    bool ok = writer_->Begin(m.record.summary.from_address.value_or(""), m.from_date);
    const std::string status = StatusLines(m.record.mail_marks, m.bytes);
    ok = ok && writer_->Write(status.data(), status.size());
    ok = ok && writer_->Write(m.bytes.data(), m.bytes.size()) && writer_->End();
    // Comes before the test of ok, so that a mismatch with the resumed file is reported as such
    // and not as a system error.
    if (file_.differs()) {
      return {Put::kStop, "cannot resume " + path_ + ": from message " + std::to_string(m.index) +
                              " on it holds other bytes than this run writes; it was left as it "
                              "is"};
    }
    if (!ok) {
      if (Interrupted()) return {Put::kStop, "interrupted"};  // Ctrl-C cut the write short
      const int error = to_stdout_ ? out_.error() : file_.error();
      return {Put::kStop, "cannot write " +
                              (to_stdout_ ? std::string("to standard output") : path_) + ": " +
                              std::strerror(error)};
    }
    // Nothing new went out: the file held the message already.
    if (!to_stdout_ && file_.size() <= file_.existing()) return {Put::kKept, ""};
    // Offsets as accepted by out_, which may still be buffered; Reached later compares them with
    // what the system took.
    if (to_stdout_) ends_.push_back(out_.taken());
    ++written_;
    return {Put::kWritten, ""};
  }

  void Discard(const Outgoing&, std::vector<std::string>* left_incomplete) override {
    writer_->Drop();
    if (to_stdout_) {
      // What is still buffered is taken back; what the system took is out.
      if (out_.TakeBack(start_) || out_.delivered() == start_) return;
      left_incomplete->push_back("standard output");
      reporter_.Complain("standard output may end with an incomplete message");
      return;
    }
    // When the size still equals start_, nothing of the message was added and there is nothing to
    // cut.
    if (file_.size() != start_ && !file_.Truncate(start_)) {
      left_incomplete->push_back(path_);
      reporter_.Complain(path_ +
                         " ends with an incomplete message: it cannot be cut "
                         "back: " +
                         std::strerror(file_.error()));
    }
  }

  Finished Finish(bool stopped, std::vector<std::string>* left_incomplete) override {
    Finished finished;
    if (to_stdout_) {
      // A failure that stopped the run was said already.
      if (stopped && out_.failed()) return finished;
      // Asked before the flush and again when it fails, because Ctrl-C can also cut the flush
      // short, and that is not a write error.
      EndIfInterrupted(out_);
      if (!out_.Flush()) {
        EndIfInterrupted(out_);
        finished.stop =
            std::string("cannot write to standard output: ") + std::strerror(out_.error());
        finished.complete = false;
      }
      return finished;
    }
    // Without a writer Open never succeeded, so there is nothing to finish. Close stands before
    // the test of stopped so that a stopped run closes its file too, though a failure to close is
    // then not reported.
    if (!writer_ || file_.Close() || stopped) return finished;
    if (file_.differs()) {
      finished.stop =
          "cannot resume " + path_ + ": it holds more than this run writes; it was left as it is";
    } else {
      finished.stop = "cannot finish writing " + path_ + ": " + std::strerror(file_.error());
      left_incomplete->push_back(path_);
    }
    return finished;
  }

  std::optional<std::string> FileOf(const Outgoing&) const override { return std::nullopt; }
  std::string Holding() const override { return to_stdout_ ? "standard output" : path_; }
  // A message counts only when its last byte was delivered. With ends at 100, 250 and 400 and 250
  // bytes delivered, upper_bound lands on 400 and the result is 2; with 249 delivered it is 1.
  std::uint64_t Reached(std::uint64_t written) const override {
    if (!to_stdout_ || !out_.failed()) return written;
    // The messages that ended before the first byte the system refused.
    const auto reached = std::upper_bound(ends_.begin(), ends_.end(), out_.delivered());
    return std::min<std::uint64_t>(written, static_cast<std::uint64_t>(reached - ends_.begin()));
  }
  std::optional<std::string> ReportedMbox() const override { return path_; }
  std::string StepWords(const Outgoing& m) const override {
    return "message " + std::to_string(m.index) + " to " +
           (to_stdout_ ? std::string("standard output") : path_);
  }

 private:
  bool CreateFile() {
    // Resuming when no such file exists falls through to creating a new one.
    if (resume_ && directory_.Exists(name_)) {
      const int fd = directory_.OpenExisting(name_, true);
      struct stat st;
      // The order matters: fstat is not called when the open failed, so errno below still tells
      // why it did, with ELOOP meaning a symbolic link.
      if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reporter_.Complain("cannot resume " + path_ + ": " +
                           (fd < 0 && errno == ELOOP ? std::string("it is a symbolic link")
                            : fd < 0                 ? std::string(std::strerror(errno))
                                                     : std::string("not a regular file")) +
                           "; nothing was written");
        // file_ has not adopted the descriptor yet, so it must be closed here.
        if (fd >= 0) ::close(fd);
        return false;
      }
      file_.AdoptExisting(fd, static_cast<std::uint64_t>(st.st_size));
      return true;
    }
    // The name can have been taken since Check looked, hence the separate words for EEXIST.
    const int fd = directory_.Create(name_);
    if (fd < 0) {
      reporter_.Complain(
          "cannot create " + path_ + ": " +
          (errno == EEXIST ? std::string("it already exists") : std::strerror(errno)) +
          "; nothing was written");
      return false;
    }
    file_.Adopt(fd);
    return true;
  }

  const std::string path_;
  const bool resume_;
  const bool json_;
  const bool to_stdout_;
  StdOut& out_;
  Reporter& reporter_;
  OutputDir directory_;  // the one the file is made in
  std::string name_;
  OutputFile file_;  // not open when the mbox goes to standard output
  // Empty until Open succeeds, which Finish relies on; it writes through a pointer to out_ or
  // file_.
  std::optional<MboxWriter> writer_;
  // Counted in out_.taken() for standard output and in file_.size() for a file.
  std::uint64_t start_ = 0;  // where the message in hand begins
  std::uint64_t written_ = 0;
  std::vector<std::uint64_t> ends_;  // standard output: where each message ended
};

}  // namespace

std::unique_ptr<MessageOutput> MakeMbox(const OutputTargets& targets, StdOut& out,
                                        Reporter& reporter) {
  return std::make_unique<Mbox>(targets.mbox, targets.resume, targets.json, out, reporter);
}

}  // namespace tabrix_cli
