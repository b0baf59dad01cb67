#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "cli/interrupt.h"
#include "cli/terminal_text.h"

namespace tabrix_cli {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);
constexpr auto kLineEvery = std::chrono::seconds(1);

std::string Bar(int filled_of_width) {
  filled_of_width = std::clamp(filled_of_width, 0, kBarWidth);
  return "[" + std::string(static_cast<std::size_t>(filled_of_width), '#') +
         std::string(static_cast<std::size_t>(kBarWidth - filled_of_width), '-') + "]";
}

}  // namespace

std::string EtaWords(std::chrono::steady_clock::duration elapsed, std::uint64_t done,
                     std::uint64_t total) {
  // Too early to tell: the first seconds say little of the rest.
  if (done == 0 || done >= total || elapsed < std::chrono::seconds(2)) return "";
  // The pace to the fraction of a second: whole seconds would make the
  // first estimates up to a third too short.
  const double per_unit =
      std::chrono::duration<double>(elapsed).count() / static_cast<double>(done);
  const auto left = static_cast<std::uint64_t>(per_unit * static_cast<double>(total - done) + 0.5);
  char text[32];
  if (left >= 3600) {
    std::snprintf(text, sizeof text, "ETA %llu:%02llu:%02llu",
                  static_cast<unsigned long long>(left / 3600),
                  static_cast<unsigned long long>(left / 60 % 60),
                  static_cast<unsigned long long>(left % 60));
  } else {
    std::snprintf(text, sizeof text, "ETA %llu:%02llu", static_cast<unsigned long long>(left / 60),
                  static_cast<unsigned long long>(left % 60));
  }
  return text;
}

ProgressMode ProgressModeForStderr(bool lines_when_not_a_terminal) {
  if (::isatty(STDERR_FILENO) == 1) return ProgressMode::kBar;
  return lines_when_not_a_terminal ? ProgressMode::kLines : ProgressMode::kQuiet;
}

Progress::Progress(ProgressMode mode, std::FILE* out) : mode_(mode), out_(out) {}

Progress::~Progress() { Clear(); }

void Progress::Scan(int percentage) {
  percentage = std::clamp(percentage, 0, 100);
  if (mode_ == ProgressMode::kBar) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", percentage);
    const auto now = std::chrono::steady_clock::now();
    if (!scan_started_) scan_started_ = now;
    const std::string eta =
        EtaWords(now - *scan_started_, static_cast<std::uint64_t>(percentage), 100);
    Draw("scanning " + Bar(percentage * kBarWidth / 100) + " " + percent +
             (eta.empty() ? "" : " " + eta),
         false);
  } else if (mode_ == ProgressMode::kLines && percentage / 10 > last_scan_step_) {
    // A line per tenth, and only for scans long enough to want one.
    const auto now = std::chrono::steady_clock::now();
    if (last_scan_step_ < 0) last_draw_ = now;
    last_scan_step_ = percentage / 10;
    if (now - last_draw_ >= kLineEvery) {
      PutLine("scanning: " + std::to_string(last_scan_step_ * 10) + "%");
      last_draw_ = now;
    }
  }
}

void Progress::ScanDone(std::uint64_t found) {
  const std::string text =
      // Fragments among them are only told apart once opened.
      "scan finished: " + std::to_string(found) + " found";
  if (mode_ == ProgressMode::kBar) {
    Draw("scanning " + Bar(kBarWidth) + " 100%", true);
  } else if (mode_ == ProgressMode::kLines) {
    PutLine(text);
  }
}

void Progress::Step(std::uint64_t done, std::uint64_t total, const std::string& line) {
  if (mode_ == ProgressMode::kBar) {
    const int filled = total == 0 ? kBarWidth : static_cast<int>(done * kBarWidth / total);
    const auto now = std::chrono::steady_clock::now();
    // A new folder's count starts the clock again.
    if (!write_started_ || done < last_done_) write_started_ = now;
    last_done_ = done;
    const std::string eta = EtaWords(now - *write_started_, done, total);
    Draw("writing  " + Bar(filled) + " " + std::to_string(done) + "/" + std::to_string(total) +
             (eta.empty() ? "" : " " + eta),
         done == total);
  } else if (mode_ == ProgressMode::kLines) {
    PutLine(line);
  }
}

void Progress::Hashing(std::uint64_t done, std::uint64_t total) {
  const auto now = std::chrono::steady_clock::now();
  if (!hash_started_) hash_started_ = now;
  const int percentage = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  if (mode_ == ProgressMode::kBar) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", percentage);
    const std::string eta = EtaWords(now - *hash_started_, done, total);
    Draw("hashing  " + Bar(percentage * kBarWidth / 100) + " " + percent +
             (eta.empty() ? "" : " " + eta),
         false);
  } else if (mode_ == ProgressMode::kLines && percentage / 10 > last_hash_step_) {
    if (last_hash_step_ < 0) last_draw_ = now;
    last_hash_step_ = percentage / 10;
    if (now - last_draw_ >= kLineEvery) {
      const std::string eta = EtaWords(now - *hash_started_, done, total);
      PutLine("hashing the image: " + std::to_string(last_hash_step_ * 10) + "%" +
              (eta.empty() ? "" : ", " + eta));
      last_draw_ = now;
    }
  }
}

void Progress::Note(const std::string& text) {
  if (mode_ == ProgressMode::kBar && bar_shown_) {
    std::fputs("\r\x1b[K", out_);
    PutLine(text);
    Render(wanted_);
  } else {
    PutLine(text);
  }
}

void Progress::Clear() {
  if (mode_ != ProgressMode::kBar || !bar_shown_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  bar_shown_ = false;
  last_text_.clear();
}

void Progress::Draw(const std::string& text, bool force) {
  wanted_ = text;
  if (text == last_text_) return;
  if (!force && bar_shown_ && std::chrono::steady_clock::now() - last_draw_ < kRedrawEvery) return;
  Render(text);
}

void Progress::Render(const std::string& text) {
  const std::string shown = text.substr(0, static_cast<std::size_t>(std::max(Columns() - 1, 0)));
  std::fputs(("\r" + shown + "\x1b[K").c_str(), out_);
  std::fflush(out_);
  bar_shown_ = true;
  last_text_ = text;
  last_draw_ = std::chrono::steady_clock::now();
}

void Progress::PutLine(const std::string& text) {
  // Every line the run prints passes here: the folder and file names, the
  // library's and a server's words in it reach the terminal by the printable
  // rule, whoever composed the line.
  std::fputs(PrintableLines(text).c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

int Progress::Columns() const {
  struct winsize size {};
  if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace tabrix_cli
