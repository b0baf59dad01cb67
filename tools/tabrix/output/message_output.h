// One place `extract` sends messages: a directory of .eml files, an mbox,
// a Maildir. A new kind of output is a class of this interface and a line
// in MakeOutputs (outputs.h); the run (commands/extract.cc) treats them all
// alike: checked before the scan, opened after it, each message put into
// every one of them or taken back from all, finished at the end.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_MESSAGE_OUTPUT_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_MESSAGE_OUTPUT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_date.h"
#include "run/message_record.h"
#include "run/run_report.h"

namespace tabrix_cli {

// A message on its way out.
struct Outgoing {
  std::uint64_t index = 0;
  const MessageRecord& record;  // with its bytes
  std::string_view bytes;       // what is written: the record's written bytes
  // Its one date (the record's), which files, Maildir names and the mbox
  // "From " line carry; nullopt when not even the folder file's time is
  // known.
  std::optional<MailDate> date;
  // The mbox "From " line's date, asctime form in UTC.
  std::string from_date;
};

// What putting a message into an output came to.
struct Put {
  enum Result {
    kWritten,  // it is there now
    kKept,     // --resume: it was there already, byte for byte (an account: it holds it)
    kFailed,   // this output would not take it (an account refused it): it alone fails
    kStop,     // the output cannot go on: the run stops, `why` says why
  };
  Result result = kWritten;
  std::string why;
};

// How an output ended.
struct Finished {
  std::optional<std::string> stop;  // why the run stops: it could not be finished
  bool complete = true;             // false: something it wrote may be missing
};

// Each output says what goes wrong with it through the reporter it was
// made with.
class MessageOutput {
 public:
  virtual ~MessageOutput() = default;

  // Before the scan: whether the output can be made and nothing it needs
  // is taken (as far as can be told without the message count). False,
  // the reason said, when not.
  virtual bool Check() = 0;
  // After the scan: makes the output ready for `count` messages whose file
  // names have `index_width` digits. False (nothing written), the reason
  // said, when it cannot be.
  virtual bool Open(std::uint64_t count, int index_width) = 0;
  // Before anything is written of message `m`: why this output will not
  // take it (--resume: what is there differs), so that it alone fails.
  virtual std::optional<std::string> Refuses(const Outgoing& m) = 0;
  virtual Put Write(const Outgoing& m) = 0;
  // Takes back what Write put of the message in hand: another output
  // failed, or Ctrl-C came. What cannot be taken back is said and named in
  // *left_incomplete.
  virtual void Discard(const Outgoing& m, std::vector<std::string>* left_incomplete) = 0;
  // At the end. `stopped`: the run stopped already (a reason of its own is
  // then not given). A file left incomplete goes to *left_incomplete.
  virtual Finished Finish(bool stopped, std::vector<std::string>* left_incomplete) = 0;

  // The file message `m` went into, when it is a file of its own.
  virtual std::optional<std::string> FileOf(const Outgoing& m) const = 0;
  // Where the complete messages are, for "partial output: ... left in
  // WHERE"; empty when this output got none.
  virtual std::string Holding() const = 0;
  // How many of the `written` complete messages the output really holds:
  // fewer where some of them were lost on the way (standard output failed).
  virtual std::uint64_t Reached(std::uint64_t written) const { return written; }
  // For the report: the directory of .eml files, or the mbox.
  virtual std::optional<std::string> ReportedDirectory() const { return std::nullopt; }
  virtual std::optional<std::string> ReportedMbox() const { return std::nullopt; }
  // "message 4 to FILE": how a step names a message this output holds when
  // it has no file of its own.
  virtual std::string StepWords(const Outgoing& m) const = 0;
  // After Finish: the folder's line in this output's own words (an
  // account's counts), if it has one.
  virtual std::optional<std::string> Summary(const RunReport&) const { return std::nullopt; }
  // After Finish: what the output adds to the folder's report.
  virtual void Report(RunReport*) const {}
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_MESSAGE_OUTPUT_H_
