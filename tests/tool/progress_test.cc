#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tabrix_cli {
namespace {

// Everything a Progress writes, read back after it is gone.
class Captured {
 public:
  Captured() : file_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fclose(file_);
    file_ = nullptr;
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

bool HasControlCharacters(const std::string& text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  }
  return false;
}

void Exercise(ProgressMode mode, std::FILE* out) {
  Progress progress(mode, out);
  for (int p = 0; p < 100; p += 7) progress.Scan(p);
  progress.ScanDone(3);
  progress.Step(1, 3, "wrote a");
  progress.Note("tabrix: message 1 cannot be opened");
  progress.Step(2, 3, "wrote b");
  progress.Step(3, 3, "wrote c");
  progress.Clear();
  progress.Note("found 3 messages, wrote 2");
}

TEST(Progress, LinesHaveNoControlCharacters) {
  for (ProgressMode mode : {ProgressMode::kLines, ProgressMode::kQuiet}) {
    Captured out;
    Exercise(mode, out.file());
    const std::string text = out.Text();
    EXPECT_FALSE(HasControlCharacters(text)) << text;
    EXPECT_NE(text.find("tabrix: message 1 cannot be opened\n"), std::string::npos);
    EXPECT_NE(text.find("found 3 messages, wrote 2\n"), std::string::npos);
    EXPECT_EQ(text.find("wrote a") != std::string::npos, mode == ProgressMode::kLines);
  }
}

TEST(Progress, BarIsRedrawnInPlaceAndGivesWayToNotes) {
  Captured out;
  Exercise(ProgressMode::kBar, out.file());
  const std::string text = out.Text();
  EXPECT_NE(text.find("\rscanning ["), std::string::npos);
  EXPECT_NE(text.find("100%"), std::string::npos);
  EXPECT_NE(text.find("3/3"), std::string::npos);
  // A note clears the bar's line, stands on a line of its own, and the bar
  // comes back behind it, up to date.
  const std::size_t note = text.find("\r\x1b[Ktabrix: message 1 cannot be opened\n\rwriting");
  EXPECT_NE(note, std::string::npos) << text;
  EXPECT_NE(text.find("1/3", note), std::string::npos) << text;
  // The summary comes after the bar was cleared, on a clean line.
  EXPECT_NE(text.find("\r\x1b[Kfound 3 messages, wrote 2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("wrote a"), std::string::npos);
}

TEST(Progress, TheHashPassHasABarOfItsOwnAndIsQuietElsewhere) {
  const auto run = [](ProgressMode mode) {
    Captured out;
    {
      Progress progress(mode, out.file());
      progress.Hashing(1 << 20, 4 << 20);
      progress.Hashing(4 << 20, 4 << 20);
      progress.Clear();
    }
    return out.Text();
  };
  const std::string bar = run(ProgressMode::kBar);
  EXPECT_NE(bar.find("\rhashing  [#######"), std::string::npos) << bar;
  EXPECT_NE(bar.find(" 25%"), std::string::npos) << bar;
  // A pass that ends within the second says nothing on lines.
  EXPECT_EQ(run(ProgressMode::kLines), "");
  EXPECT_EQ(run(ProgressMode::kQuiet), "");
}

}  // namespace
}  // namespace tabrix_cli

TEST(Progress, TimeLeftIsThePaceSoFarOnlyOnceThereIsOne) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    milliseconds elapsed;
    std::uint64_t done, total;
    const char* words;
  } cases[] = {
      {seconds(10), 1, 4, "ETA 0:30"},       // 10 s a unit, 3 units to go
      {seconds(90), 50, 100, "ETA 1:30"},    // half way
      {seconds(3600), 1, 3, "ETA 2:00:00"},  // hours get their own field
      {milliseconds(2900), 1, 2, "ETA 0:03"},  // the pace to the fraction of a second
      {seconds(1), 1, 100, ""},              // too early to tell
      {seconds(10), 0, 100, ""},             // nothing done yet
      {seconds(10), 100, 100, ""},           // all done
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tabrix_cli::EtaWords(c.elapsed, c.done, c.total), c.words)
        << c.elapsed.count() << "s " << c.done << "/" << c.total;
  }
}
