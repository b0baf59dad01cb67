// What a run tells the person who started it, apart from its results on
// standard output: failures and notes, each on a line of its own, and how
// far the run has come. The caller passes one in; the tool's is the
// progress display on stderr (progress.h), a test's may keep the lines.
#ifndef TABRIX_TOOLS_TABRIX_CLI_REPORTER_H_
#define TABRIX_TOOLS_TABRIX_CLI_REPORTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cli/std_out.h"

namespace tabrix_cli {

class Reporter {
 public:
  virtual ~Reporter() = default;

  // A line of its own (a summary, a file that holds no mail).
  virtual void Note(const std::string& text) = 0;
  // The scan's percentage, and its end with the entries it found.
  virtual void Scan(int percentage) = 0;
  virtual void ScanDone(std::uint64_t found) = 0;
  // One more message handled; `line` says which, for a line-by-line display.
  virtual void Step(std::uint64_t done, std::uint64_t total, const std::string& line) = 0;
  // Takes any display of the progress off the screen.
  virtual void Clear() = 0;

  // "tabrix: TEXT": what went wrong, or what the reader must know.
  virtual void Complain(const std::string& text) {
    last_complaint_ = text;
    Note("tabrix: " + text);
  }
  // The text of the last Complain, for a --json error document.
  const std::string& last_complaint() const { return last_complaint_; }

 private:
  std::string last_complaint_;
};

// Keeps what it is told, for another reporter to hear later in its place:
// a folder written on a worker thread is told in the run's order.
class LaterReporter final : public Reporter {
 public:
  void Complain(const std::string& text) override { events_.push_back({kComplain, text, 0, 0}); }
  void Note(const std::string& text) override { events_.push_back({kNote, text, 0, 0}); }
  void Scan(int) override {}
  void ScanDone(std::uint64_t) override {}
  void Step(std::uint64_t done, std::uint64_t total, const std::string& line) override {
    events_.push_back({kStep, line, done, total});
  }
  void Clear() override { events_.push_back({kClear, "", 0, 0}); }
  // Tells `to` everything heard so far, in order, and forgets it.
  void TellTo(Reporter& to);

 private:
  enum Kind { kComplain, kNote, kStep, kClear };
  struct Event {
    Kind kind;
    std::string text;
    std::uint64_t done, total;
  };
  std::vector<Event> events_;
};

// Ends the command when Ctrl-C came: what was written to standard output
// goes out, then the process ends by the signal.
void EndIfInterrupted(StdOut& out);

// Says why standard output failed (when it did) and returns false then.
bool StdoutWritten(StdOut& out, Reporter& reporter);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_REPORTER_H_
