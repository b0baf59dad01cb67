// A failing medium read as a rescue does, counted below every buffer: the
// test's medium refuses unaligned requests, fails every request that
// touches a bad sector and logs each request that reaches it. Each bad
// sector is asked at most once on the first pass and at most twice with
// the scrape; a wide bad area is skipped past with growing skips, never
// split sector by sector; the scrape brings back everything but the bad
// sectors themselves. And a loop device, where the machine allows one.
#include "rescue_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "carve_scan.h"
#include "image_fixture.h"
#include "image_state.h"
#include "medium.h"
#include "tabrix_image/media_hashes.h"

namespace image_test {
namespace {

using tabrix::ByteRun;
using tabrix::Device;
using tabrix_image::Medium;
using tabrix_image::RescueDevice;
using tabrix_image::Span;

constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;

class FailingMedium final : public Medium {
 public:
  struct Request {
    std::uint64_t offset, length;
    bool failed;
  };

  FailingMedium(std::string bytes, std::uint32_t sector, std::vector<ByteRun> bad)
      : bytes_(std::move(bytes)), sector_(sector), bad_(std::move(bad)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::uint32_t SectorSize() const override { return sector_; }

  Device::ReadStatus Read(std::uint64_t offset, const Span* spans, std::size_t n,
                          std::size_t* got) override {
    *got = 0;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total += spans[i].length;
    std::lock_guard<std::mutex> lock(mutex_);
    // A raw device refuses what is not aligned: EINVAL, no bad sector.
    if (offset % sector_ != 0 || total % sector_ != 0 || total == 0) {
      ++unaligned_;
      return Device::ReadStatus::kFailed;
    }
    bool failed = false;
    for (const ByteRun& b : bad_)
      failed = failed || (b.offset < offset + total && offset < b.offset + b.length);
    log_.push_back({offset, total, failed});
    if (failed) return Device::ReadStatus::kMediaError;
    std::uint64_t at = offset;
    for (std::size_t i = 0; i < n && at < bytes_.size(); ++i) {
      const auto k =
          static_cast<std::size_t>(std::min<std::uint64_t>(spans[i].length, bytes_.size() - at));
      std::memcpy(spans[i].data, bytes_.data() + at, k);
      at += k;
      *got += k;
    }
    return Device::ReadStatus::kOk;
  }

  std::vector<Request> log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::size_t unaligned() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unaligned_;
  }
  // How often each bad sector was asked, the most of them.
  std::size_t MostAsksOfABadSector() const {
    std::size_t most = 0;
    for (const ByteRun& b : bad_) {
      for (std::uint64_t s = b.offset / sector_ * sector_; s < b.offset + b.length; s += sector_) {
        std::size_t asks = 0;
        for (const Request& r : log()) asks += r.offset <= s && s < r.offset + r.length;
        most = std::max(most, asks);
      }
    }
    return most;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  const std::string bytes_;
  const std::uint32_t sector_;
  const std::vector<ByteRun> bad_;
  mutable std::mutex mutex_;
  std::vector<Request> log_;
  std::size_t unaligned_ = 0;
};

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 512) | 1);
  return s;
}

bool InRuns(const std::vector<ByteRun>& runs, std::uint64_t at) {
  for (const ByteRun& r : runs) {
    if (r.offset <= at && at < r.offset + r.length) return true;
  }
  return false;
}

// Reads the whole source in calls of `call` bytes starting at `first`;
// every byte is the medium's or zero and listed unreadable; the runs listed.
std::vector<ByteRun> ReadAll(const tabrix::Source& source, const std::string& truth,
                             std::uint64_t first, std::size_t call) {
  std::vector<ByteRun> unreadable;
  std::string buffer(call, '\0');
  for (std::uint64_t pos = first; pos < truth.size(); pos += call) {
    tabrix::Source::ReadResult r = source.Read(pos, buffer.data(), call);
    EXPECT_TRUE(r.status.ok());
    for (const ByteRun& u : r.unreadable) unreadable.push_back({pos + u.offset - pos, u.length});
    for (std::size_t i = 0; i < r.bytes; ++i) {
      const bool lost = InRuns(r.unreadable, pos + i);
      if (lost ? buffer[i] != 0 : buffer[i] != truth[pos + i]) {
        ADD_FAILURE() << "byte " << pos + i
                      << (lost ? " listed unreadable is not zero" : " is not the medium's");
        return unreadable;
      }
    }
  }
  return unreadable;
}

struct Case {
  const char* name;
  std::uint32_t sector;
  std::uint64_t first;  // where the reads start: unaligned on purpose
  std::size_t call;     // bytes a read asks
};

const std::vector<Case> kCases = {
    {"carving windows, 512-byte sectors", 512, 0, 1 * kMiB + 32},
    {"carving windows, 4096-byte sectors", 4096, 100, 1 * kMiB + 32},
    {"file-system blocks, 4096-byte sectors", 4096, 0, 4 * kKiB},
    {"odd reads, 4096-byte sectors", 4096, 3, 3000},
};

// A wide bad area, and a bad sector alone.
std::vector<ByteRun> BadAreas(std::uint32_t sector) {
  return {{5 * kMiB + 3 * sector, 3 * kMiB + 5 * sector}, {20 * kMiB + 7 * sector, sector}};
}

TEST(RescueDevice, FirstPassAsksEachBadSectorOnceAndSkipsWithGrowingSkips) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto medium = std::make_shared<FailingMedium>(Pattern(24 * kMiB), c.sector, BadAreas(c.sector));
    auto device = std::make_shared<RescueDevice>(medium);
    const tabrix::Source source = tabrix::Source::FromDevice(device);
    const std::vector<ByteRun> unreadable = ReadAll(source, medium->bytes(), c.first, c.call);

    EXPECT_EQ(medium->unaligned(), 0u);
    EXPECT_EQ(medium->MostAsksOfABadSector(), 1u);
    // Nothing taken for data where the medium failed.
    for (const ByteRun& b : BadAreas(c.sector)) {
      for (std::uint64_t at = b.offset; at < b.offset + b.length; at += c.sector) {
        ASSERT_TRUE(InRuns(unreadable, at)) << at;
      }
    }
    const std::vector<FailingMedium::Request> log = medium->log();
    // The wide area is not split: no request of one sector inside it, and
    // few requests at all there.
    const ByteRun wide = BadAreas(c.sector)[0];
    std::size_t inside = 0;
    for (const FailingMedium::Request& r : log) {
      if (r.offset >= wide.offset && r.offset + r.length <= wide.offset + wide.length) {
        if (c.call > c.sector) {
          EXPECT_GT(r.length, c.sector) << "a sector alone asked at " << r.offset;
        }
        ++inside;
      }
    }
    EXPECT_LE(inside, 16u);
    // Behind each failure the next request comes after a skip, 64 KiB first,
    // then twice the last one while the request after a skip fails too.
    std::vector<std::uint64_t> skips;
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
      if (!log[i].failed) continue;
      skips.push_back(log[i + 1].offset - (log[i].offset + log[i].length));
    }
    ASSERT_GE(skips.size(), 4u);
    EXPECT_EQ(skips[0], RescueDevice::kFirstSkip);
    for (std::size_t i = 1; i + 1 < skips.size(); ++i) {
      EXPECT_EQ(skips[i], std::min(2 * skips[i - 1], device->most_skip())) << i;
    }
    EXPECT_EQ(device->most_skip(), 24 * kMiB / 64);
    // The sector alone is skipped past too, with a first skip of its own.
    EXPECT_EQ(skips.back(), RescueDevice::kFirstSkip);
    // Every zero handed out is one the device remembers as unread.
    const std::vector<ByteRun> unread = device->Unread();
    for (const ByteRun& u : unreadable) {
      ASSERT_TRUE(InRuns(unread, u.offset) && InRuns(unread, u.offset + u.length - 1)) << u.offset;
    }
  }
}

TEST(RescueDevice, ScrapeBringsBackEverythingButTheBadSectors) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<ByteRun> bad = BadAreas(c.sector);
    auto medium = std::make_shared<FailingMedium>(Pattern(24 * kMiB), c.sector, bad);
    auto device = std::make_shared<RescueDevice>(medium);
    const tabrix::Source source = tabrix::Source::FromDevice(device);
    ReadAll(source, medium->bytes(), c.first, c.call);
    ASSERT_TRUE(device->Scrape());
    const std::size_t scraped = medium->log().size();
    // Left unread: exactly the bad sectors.
    EXPECT_EQ(device->Unread(), bad);
    // Read again, what lies around them is the medium's, its edges included.
    const std::vector<ByteRun> unreadable = ReadAll(source, medium->bytes(), c.first, c.call);
    for (const ByteRun& b : bad) {
      EXPECT_FALSE(InRuns(unreadable, b.offset - 1));
      EXPECT_FALSE(InRuns(unreadable, b.offset + b.length));
    }
    EXPECT_LE(medium->MostAsksOfABadSector(), 2u);
    EXPECT_EQ(medium->unaligned(), 0u);
    // The read after the scrape asked nothing of the bad sectors: every
    // request it made came back.
    const std::vector<FailingMedium::Request> log = medium->log();
    ASSERT_GT(log.size(), scraped);
    for (std::size_t i = scraped; i < log.size(); ++i) EXPECT_FALSE(log[i].failed) << log[i].offset;
  }
}

// The carving scan's threads at once: each bad sector still asked once.
TEST(RescueDevice, ThreadsAtOnceAskEachBadSectorOnce) {
  for (std::uint32_t sector : {512u, 4096u}) {
    auto medium = std::make_shared<FailingMedium>(Pattern(24 * kMiB), sector, BadAreas(sector));
    tabrix_image::ScanInput in;
    in.media = tabrix::Source::FromDevice(std::make_shared<RescueDevice>(medium));
    in.regions = {{7, 24 * kMiB - 7}};
    in.threads = 6;
    tabrix_image::ScanForStructures(in);
    EXPECT_EQ(medium->unaligned(), 0u);
    EXPECT_EQ(medium->MostAsksOfABadSector(), 1u);
  }
}

// The whole image pass over a failing medium with a folder behind a bad
// area: the first pass loses what the failed read and the skip after it
// covered; with the scrape every message comes back.
TEST(RescueDevice, ImagePassWithTheScrapeGetsTheFolderBack) {
  const Forged folder = ForgeDbx(41, 30);
  std::string disk(8 * kMiB, '\0');
  disk.replace(2 * kMiB, folder.bytes.size(), folder.bytes);
  const std::vector<ByteRun> bad = {{2 * kMiB - 8 * kKiB, 4 * kKiB}};
  for (bool scrape : {false, true}) {
    SCOPED_TRACE(scrape ? "scrape" : "first pass only");
    auto medium = std::make_shared<FailingMedium>(disk, 4096, bad);
    tabrix_image::ImageOptions options;
    options.scrape = scrape;
    tabrix::Result<tabrix_image::Image> image =
        tabrix_image::OpenOnMedium(medium, tabrix_image::Container::kDevice, "failing", options);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(medium->unaligned(), 0u);
    EXPECT_LE(medium->MostAsksOfABadSector(), scrape ? 2u : 1u);
    bool said = false;
    for (const std::string& n : report->notes)
      said = said || n.find("could not be read") != std::string::npos;
    EXPECT_TRUE(said);
    // The damage taken from bytes already read is what a read of its own gives.
    for (const Found& f : Messages(*image, *report)) {
      std::vector<ByteRun> unreadable;
      tabrix::Result<std::vector<unsigned char>> bytes =
          tabrix_image::ReadMessage(*image, *f.message, &unreadable);
      ASSERT_TRUE(bytes.ok());
      const std::vector<tabrix::Damage> own = tabrix_image::MessageDamage(*image, *f.message);
      const std::vector<tabrix::Damage> given =
          tabrix_image::MessageDamage(*f.message, *bytes, unreadable);
      ASSERT_EQ(own.size(), given.size());
      for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(own[i].position, given[i].position);
        EXPECT_EQ(own[i].length, given[i].length);
        EXPECT_EQ(own[i].cause, given[i].cause);
      }
    }
    if (scrape) {
      ExpectEachOnce(*image, *report, {&folder});
      EXPECT_EQ(image->unread(), bad);
    } else {
      // Whole: found, and no byte of it lost to the failed read or the
      // skip after it. Which thread's read failed first decides whether the
      // skip covered the folder's bytes; where it did, some of it is lost.
      std::size_t whole = 0;
      for (const Found& f : Messages(*image, *report)) {
        if (f.message->kind != tabrix::MessageKind::kBlocks) continue;
        bool lost = false;
        for (const tabrix::Damage& d : tabrix_image::MessageDamage(*image, *f.message)) {
          lost = lost || d.cause == tabrix::DamageCause::kUnreadable;
        }
        whole += !lost;
      }
      bool skipped_into_folder = false;
      for (const ByteRun& r : image->unread()) {
        skipped_into_folder = skipped_into_folder ||
                              (r.offset < 2 * kMiB + folder.bytes.size() &&
                               r.offset + r.length > 2 * kMiB);
      }
      if (skipped_into_folder) {
        EXPECT_LT(whole, folder.expected.size());
      } else {
        EXPECT_EQ(whole, folder.expected.size());
      }
    }
  }
}

// The media's hashes read on a thread of their own while the scan's threads
// and the messages' reads ask the same device, as `tabrix image --json`
// does: the digests are the disk's, and a bad sector is still asked once.
TEST(RescueDevice, MediaHashesBesideTheScanAndTheReads) {
  const Forged folder = ForgeDbx(44, 30, 4);
  std::string disk = Pattern(16 * kMiB);
  disk.replace(2 * kMiB, folder.bytes.size(), folder.bytes);
  const std::string whole_sha256 = Sha256Hex(disk.data(), disk.size());
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "a bad area behind the folder" : "every sector readable");
    const std::vector<ByteRun> bad =
        failing ? std::vector<ByteRun>{{9 * kMiB + 4 * kKiB, 12 * kKiB}} : std::vector<ByteRun>{};
    auto medium = std::make_shared<FailingMedium>(disk, 4096, bad);
    tabrix::Result<tabrix_image::Image> image = tabrix_image::OpenOnMedium(
        medium, tabrix_image::Container::kDevice, "failing", tabrix_image::ImageOptions{});
    ASSERT_TRUE(image.ok()) << image.status().words();
    std::atomic<bool> stop{false};
    std::uint64_t last_done = 0;
    bool ascending = true;
    tabrix_image::MediaHashes hashes;
    std::thread hasher([&] {
      hashes =
          tabrix_image::HashMedia(image->source(), stop, [&](std::uint64_t done, std::uint64_t) {
            ascending = ascending && done > last_done;
            last_done = done;
          });
    });
    tabrix_image::ScanOptions options;
    options.threads = 4;
    tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image, options);
    ASSERT_TRUE(report.ok());
    for (const Found& f : Messages(*image, *report)) {
      ASSERT_TRUE(tabrix_image::ReadMessage(*image, *f.message, nullptr).ok());
    }
    hasher.join();
    EXPECT_TRUE(hashes.complete);
    EXPECT_TRUE(ascending);
    EXPECT_EQ(last_done, disk.size());
    ExpectEachOnce(*image, *report, {&folder});
    EXPECT_EQ(medium->unaligned(), 0u);
    if (!failing) {
      EXPECT_EQ(hashes.sha256, whole_sha256);
      EXPECT_EQ(hashes.unreadable, 0u);
      continue;
    }
    EXPECT_LE(medium->MostAsksOfABadSector(), 1u);
    // The bad sectors read as zeros; the skip behind them may take more.
    EXPECT_GE(hashes.unreadable, bad[0].length);
    std::uint64_t unread = 0;
    for (const ByteRun& r : image->unread()) unread += r.length;
    EXPECT_LE(hashes.unreadable, unread);
    EXPECT_NE(hashes.sha256, whole_sha256);
  }
}

// A real block device: a loop device over an image, with 4096-byte logical
// sectors, read past the page cache, where an unaligned read fails.
TEST(RescueDevice, LoopDeviceWithLargeSectors) {
  if (!Missing({"losetup"}).empty()) GTEST_SKIP() << "losetup is not installed (util-linux)";
  TempDir dir;
  const Forged folder = ForgeDbx(42, 25, 5);
  std::string disk(6 * kMiB, '\0');
  disk.replace(kMiB + 4096, folder.bytes.size(), folder.bytes);
  WriteFile(dir / "disk.img", disk);
  const std::string attach = "losetup -r -f --show --sector-size 4096 " + Quote(dir / "disk.img") +
                             " > " + Quote(dir / "dev") + " 2> " + Quote(dir / "why");
  if (std::system(attach.c_str()) != 0) {
    GTEST_SKIP() << "no loop device on this machine (losetup: " << ReadFile(dir / "why")
                 << "; attaching one usually needs root)";
  }
  std::string dev = ReadFile(dir / "dev");
  dev.erase(dev.find_last_not_of("\n") + 1);
  struct Detach {
    std::string dev;
    ~Detach() { std::system(("losetup -d " + Quote(dev)).c_str()); }
  } detach{dev};
  tabrix::Result<tabrix_image::Image> image = tabrix_image::Image::Open(dev);
  ASSERT_TRUE(image.ok()) << image.status().words();
  EXPECT_EQ(image->container(), tabrix_image::Container::kDevice);
  EXPECT_EQ(tabrix_image::ImageAccess::Of(*image).rescue.at(0)->sector(), 4096u);
  tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  ExpectEachOnce(*image, *report, {&folder}, dir / "disk.img");
  EXPECT_TRUE(image->unread().empty());
  EXPECT_EQ(ReadFile(dir / "disk.img"), disk);  // never written
}

}  // namespace
}  // namespace image_test
