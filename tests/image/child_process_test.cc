// The child process each file system is read in: whatever the work does
// (spins, grows, crashes, hangs, answers too much), the caller gets its
// result or the words for why there is none, in bounded time; a stop ends
// the child at once, also from inside FindMail while a child reads; and
// what the child's reads learned of bad sectors comes back, so that no
// sector is asked twice for it.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "image_fixture.h"
#include "image_state.h"
#include "medium.h"

namespace image_test {
namespace {

using tabrix_image::ChildLimits;
using tabrix_image::ChildResult;
using tabrix_image::Medium;
using tabrix_image::RunInChild;
using tabrix_image::Span;
using Clock = std::chrono::steady_clock;

// Seconds since t as a fraction, on the steady clock, so that setting the system time cannot
// stretch or shrink the bounds below.
double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// No child of this process is left, not even one waiting to be reaped.
bool NoChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(ChildProcess, EndsEveryWayItsWorkCanGoWrong) {
  // Each set of limits tightens the bound its case should hit and leaves the rest slack: a
  // spinning child uses up 1 s of processor time long before 30 s have passed, so the words must
  // name the processor time.
  ChildLimits quick;
  quick.cpu_seconds = 1;
  quick.wall_seconds = 30;
  ChildLimits small_memory;
  small_memory.memory = std::uint64_t{64} << 20;
  ChildLimits short_wait;
  // The reverse of the spinning case: a paused child uses next to no processor time, so only the
  // wall clock can end it.
  short_wait.wall_seconds = 1;
  ChildLimits small_result;
  // 1 MiB, against the 2 MiB answer of the last case.
  small_result.most_result = 1 << 20;
  struct Case {
    const char* name;
    std::function<std::string()> work;
    ChildLimits limits;
    ChildResult::End end;
    const char* why;  // a part of the words
  } cases[] = {
      {"answers", [] { return std::string(3 << 20, 'x'); }, {}, ChildResult::End::kDone, ""},
      {"spins",
       []() -> std::string {
         // The volatile counter makes each turn a side effect; without one the compiler may assume
         // that the loop ends and drop it.
         for (volatile unsigned long x = 0;; x = x + 1) {
         }
       },
       quick, ChildResult::End::kFailed, "processor time"},
      {"grows",
       []() -> std::string {
         std::vector<std::unique_ptr<char[]>> kept;
         for (;;) {
           // Kept, so that no block is freed, and written to below, so that its pages are really
           // used and not merely reserved.
           kept.emplace_back(new char[1 << 20]);
           std::memset(kept.back().get(), 1, 1 << 20);
         }
       },
       small_memory, ChildResult::End::kFailed, "memory"},
      {"crashes",
       []() -> std::string {
         ::raise(SIGSEGV);
         return "";
       },
       {},
       ChildResult::End::kFailed,
       "crashed (SIGSEGV)"},
      {"hangs without using the processor",
       []() -> std::string {
         // pause returns after a signal that was handled, hence the loop.
         for (;;) ::pause();
       },
       short_wait, ChildResult::End::kFailed, "did not end in 1 s"},
      {"answers past its bound", [] { return std::string(2 << 20, 'x'); }, small_result,
       ChildResult::End::kFailed, "grew past 1 MiB"},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    // The last argument says whether to go on; always true here, so no case can end as a stop.
    const ChildResult r = RunInChild(c.work, c.limits, [] { return true; });
    EXPECT_EQ(r.end, c.end) << c.name << ": " << r.why;
    // For the case that answers, the part looked for is empty and is found in any string, so this
    // checks only the failures.
    EXPECT_NE(r.why.find(c.why), std::string::npos) << c.name << ": " << r.why;
    if (c.end == ChildResult::End::kDone) {
      EXPECT_EQ(r.bytes, std::string(3 << 20, 'x'));
    }
    EXPECT_LT(Since(start), 30.0) << c.name;
    EXPECT_TRUE(NoChildLeft()) << c.name;
  }
}

TEST(ChildProcess, AStopEndsTheChildAtOnce) {
  const auto start = Clock::now();
  const ChildResult r = RunInChild(
      []() -> std::string {
        for (volatile unsigned long x = 0;; x = x + 1) {
        }
      },
      {}, [&] { return Since(start) < 0.2; });
  EXPECT_EQ(r.end, ChildResult::End::kStopped);
  EXPECT_LT(Since(start), 1.0);
  EXPECT_TRUE(NoChildLeft());
}

// A test's medium of the disk's bytes whose every request takes `delay`
// and is counted per sector in memory shared with child processes, so that
// the requests a child makes are counted too; sectors in `bad` fail.
class CountingMedium final : public Medium {
 public:
  CountingMedium(std::string bytes, std::chrono::milliseconds delay, std::vector<std::uint64_t> bad)
      : bytes_(std::move(bytes)), delay_(delay), bad_(std::move(bad)) {
    // Counted from the member, since the parameter has been moved from. Rounded up, so that a
    // partial last sector has a counter too: 513 bytes give 2.
    sectors_ = (bytes_.size() + 511) / 512;
    // Shared, so that a forked child's counts land in the parent's pages; a private mapping would
    // be copied on the child's first write. Anonymous pages start zeroed, so each count starts at
    // 0.
    void* m = ::mmap(nullptr, sectors_ * sizeof(std::atomic<std::uint32_t>), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    asks_ = static_cast<std::atomic<std::uint32_t>*>(m);
  }
  ~CountingMedium() override { ::munmap(asks_, sectors_ * sizeof(std::atomic<std::uint32_t>)); }
  std::uint64_t Size() const override { return bytes_.size(); }
  std::uint32_t SectorSize() const override { return 512; }
  tabrix::Device::ReadStatus Read(std::uint64_t offset, const Span* spans, std::size_t n,
                                  std::size_t* got) override {
    *got = 0;
    // Once per request, however many sectors it covers.
    if (delay_.count() != 0) std::this_thread::sleep_for(delay_);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total += spans[i].length;
    bool failed = false;
    // Each sector the request touches, even in part: offset 1000 and 100 bytes give sectors 1 and
    // 2. The loop does not stop at a bad sector, so those behind it are counted as well.
    for (std::uint64_t s = offset / 512; s < (offset + total + 511) / 512 && s < sectors_; ++s) {
      asks_[s].fetch_add(1);
      for (std::uint64_t b : bad_) failed = failed || b == s;
    }
    // One bad sector fails the whole request, before anything is copied and with *got still 0.
    if (failed) return tabrix::Device::ReadStatus::kMediaError;
    std::uint64_t at = offset;
    for (std::size_t i = 0; i < n && at < bytes_.size(); ++i) {
      // The last span is cut at the end of the medium: 512 bytes asked at 900 of 1000 give 100,
      // and the read still succeeds with the smaller *got.
      const auto k =
          static_cast<std::size_t>(std::min<std::uint64_t>(spans[i].length, bytes_.size() - at));
      std::memcpy(spans[i].data, bytes_.data() + at, k);
      at += k;
      *got += k;
    }
    return tabrix::Device::ReadStatus::kOk;
  }
  // The sector must lie within the medium; the index is not checked.
  std::uint32_t asks(std::uint64_t sector) const { return asks_[sector].load(); }

 private:
  std::string bytes_;
  std::chrono::milliseconds delay_;
  std::vector<std::uint64_t> bad_;
  std::uint64_t sectors_ = 0;
  std::atomic<std::uint32_t>* asks_ = nullptr;
};

// The children this process has now.
bool HasChild() {
  // Linux lists children per thread, so this sees only those started by the calling thread. If the
  // list cannot be opened, pids stays empty and the answer is false.
  std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/children");
  std::string pids;
  std::getline(in, pids);
  return !pids.empty();
}

std::string FatDisk(const TempDir& dir, const Forged& folder) {
  const std::string disk = dir / "fat.img";
  WriteFile(dir / "Inbox.dbx", folder.bytes);
  // 16384 blocks of 1 KiB: a 16 MiB disk without a partition table, so sector 0 is the boot
  // sector.
  MustRun("mkfs.vfat -F 16 -C " + Quote(disk) + " 16384 >/dev/null && mcopy -i " + Quote(disk) +
          " " + Quote(dir / "Inbox.dbx") + " ::/Inbox.dbx");
  return ReadFile(disk);
}

TEST(ChildProcess, AStopDuringAFileSystemReadEndsTheScanAtOnce) {
  if (!Missing({"mkfs.vfat", "mcopy"}).empty()) GTEST_SKIP() << "no dosfstools or mtools";
  TempDir dir;
  const Forged inbox = ForgeDbx(61, 6);
  // At 20 ms a request, 0.3 s is at most 15 requests one after another, which keeps the file
  // system's read going when the stop comes.
  auto medium = std::make_shared<CountingMedium>(FatDisk(dir, inbox), std::chrono::milliseconds(20),
                                                 std::vector<std::uint64_t>{});
  tabrix::Result<tabrix_image::Image> image =
      tabrix_image::OpenOnMedium(medium, tabrix_image::Container::kRaw, "slow", {});
  ASSERT_TRUE(image.ok()) << image.status().words();
  const auto start = Clock::now();
  bool child_seen = false;
  Clock::time_point stopped_at{};
  tabrix_image::ScanOptions options;
  options.progress = [&](std::uint64_t, std::uint64_t) {
    // Stops only while a child is alive, so that the stop falls inside its read and not between
    // two steps of the scan.
    if (HasChild() && Since(start) > 0.3) {
      if (!child_seen) stopped_at = Clock::now();
      child_seen = true;
      return false;
    }
    // Once stopped, stays stopped, even if progress is asked again after the child is gone.
    return !child_seen;
  };
  tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image, options);
  // Must come before the time check: without a stop, stopped_at is still the clock's epoch.
  ASSERT_TRUE(child_seen) << "the file system was read before the stop";
  EXPECT_EQ(report.status().code(), tabrix::ErrorCode::kCancelled);
  EXPECT_LT(Since(stopped_at), 1.0);
  EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, WhatAChildFindsUnreadableIsNotAskedAgain) {
  if (!Missing({"mkfs.vfat", "mcopy"}).empty()) GTEST_SKIP() << "no dosfstools or mtools";
  TempDir dir;
  const Forged inbox = ForgeDbx(62, 6);
  const std::string bytes = FatDisk(dir, inbox);
  // A sector of the first FAT: the file system's open reads it, carving
  // reads it again unless it knows.
  const std::uint64_t reserved =
      static_cast<unsigned char>(bytes[14]) | static_cast<unsigned char>(bytes[15]) << 8;
  // The first FAT begins right behind the reserved sectors, so this is its third sector: with 4
  // reserved, sector 6, at byte 3072.
  const std::uint64_t bad = reserved + 2;
  auto medium = std::make_shared<CountingMedium>(bytes, std::chrono::milliseconds(0),
                                                 std::vector<std::uint64_t>{bad});
  tabrix::Result<tabrix_image::Image> image =
      tabrix_image::OpenOnMedium(medium, tabrix_image::Container::kRaw, "failing", {});
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  // Exactly one: 0 would mean that nothing read the sector and the test proved nothing, 2 that
  // what the child learned was lost.
  EXPECT_EQ(medium->asks(bad), 1u);
  bool known = false;
  for (const tabrix::ByteRun& r : image->unread()) {
    // Runs are half open: the sector's first byte must lie at or after the start and before the
    // end.
    known = known || (r.offset <= bad * 512 && bad * 512 < r.offset + r.length);
  }
  EXPECT_TRUE(known);
}

}  // namespace
}  // namespace image_test
