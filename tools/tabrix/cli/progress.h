// What a run shows on stderr while it works. On a terminal: one bar, redrawn
// in place, with the scan's percentage and then the messages written. When
// stderr is not a terminal: plain lines (or nothing), never a control
// character. Notes (failures) are lines in every mode.
#ifndef TABRIX_TOOLS_TABRIX_CLI_PROGRESS_H_
#define TABRIX_TOOLS_TABRIX_CLI_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/reporter.h"

namespace tabrix_cli {

enum class ProgressMode {
  kBar,    // stderr is a terminal
  kLines,  // a line per step
  kQuiet,  // notes only
};

// kBar when stderr is a terminal, else kLines or kQuiet as asked.
ProgressMode ProgressModeForStderr(bool lines_when_not_a_terminal);

// "ETA 1:05" (or "ETA 2:01:05"): the time left at the pace so far, for
// `done` of `total` after `elapsed`; "" while too little is done to tell
// (under 2 seconds, nothing done) or when all is.
std::string EtaWords(std::chrono::steady_clock::duration elapsed, std::uint64_t done,
                     std::uint64_t total);

// The tool's reporter.
class Progress final : public Reporter {
 public:
  // `out` is where everything goes (stderr in the tool).
  Progress(ProgressMode mode, std::FILE* out);
  ~Progress() override;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Scan(int percentage) override;
  void ScanDone(std::uint64_t found) override;
  // `line` is the plain line for kLines.
  void Step(std::uint64_t done, std::uint64_t total, const std::string& line) override;
  // The media's hash pass: `done` of `total` bytes, with the time left.
  void Hashing(std::uint64_t done, std::uint64_t total);
  void Note(const std::string& text) override;
  // Takes the bar off the screen.
  void Clear() override;

 private:
  // Shows `text` unless the bar was drawn moments ago (unless `force`).
  void Draw(const std::string& text, bool force);
  void Render(const std::string& text);
  void PutLine(const std::string& text);
  int Columns() const;

  ProgressMode mode_;
  std::FILE* out_;
  bool bar_shown_ = false;
  std::string last_text_;  // what the bar shows
  std::string wanted_;     // what it should show (redraws are spaced out)
  std::chrono::steady_clock::time_point last_draw_{};
  int last_scan_step_ = -1;
  // When the bar's scan and its writing began, for the time left.
  std::optional<std::chrono::steady_clock::time_point> scan_started_, write_started_, hash_started_;
  int last_hash_step_ = -1;
  std::uint64_t last_done_ = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_PROGRESS_H_
