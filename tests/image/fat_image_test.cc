// One FAT32 disk holding a folder in every state, read as a raw image, as a
// split raw image and as an .E01: every forged message comes back once,
// byte for byte, with media ranges that give its bytes.
#include <gtest/gtest.h>

#include <random>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kMiB = 1 << 20;

// The XP recycle bin's record of a deleted file: a 20-byte head whose fourth
// word is the record size, then one 800-byte record.
std::string Info2(unsigned number, const std::string& original) {
  std::string info(20 + 800, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) info[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(0, 5);
  put32(12, 800);
  std::string* s = &info;
  s->replace(20, original.size(), original);  // the ANSI path
  put32(20 + 0x104, number);
  for (std::size_t i = 0; i < original.size(); ++i) (*s)[20 + 0x118 + 2 * i] = original[i];
  return info;
}

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(r());
  return out;
}

struct Disk {
  Forged inbox = ForgeDbx(11, 12, 3);  // live, with deleted messages inside
  Forged old = ForgeMbx(12, 6);        // live .mbx
  Forged gone = ForgeDbx(13, 8, 1);    // deleted, metadata intact
  Forged bak = ForgeDbx(14, 6);        // the compaction's copy in the recycle bin
  Forged lost = ForgeDbx(15, 9);       // no entry at all: two pieces in free space
  std::string raw;
  std::uint64_t lost_first = 0, lost_second = 0;
  std::vector<const Forged*> all() const { return {&inbox, &old, &gone, &bak, &lost}; }
};

class FatImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missing_ = Missing({"mkfs.vfat", "mcopy", "mmd", "mdel", "mshowfat"});
    if (!missing_.empty()) return;
    dir_ = new TempDir();
    disk_ = new Disk();
    Disk& d = *disk_;
    d.raw = *dir_ / "fat32.img";
    MakeFat32(d.raw, 40);
    FatMkdir(d.raw, "Mail");
    WriteFile(*dir_ / "Inbox.dbx", d.inbox.bytes);
    FatCopy(d.raw, *dir_ / "Inbox.dbx", "Mail/Inbox.dbx");
    WriteFile(*dir_ / "Old.mbx", d.old.bytes);
    FatCopy(d.raw, *dir_ / "Old.mbx", "Mail/Old.mbx");
    WriteFile(*dir_ / "Gone.dbx", d.gone.bytes);
    FatCopy(d.raw, *dir_ / "Gone.dbx", "Mail/Gone.dbx");
    FatDelete(d.raw, "Mail/Gone.dbx");
    FatMkdir(d.raw, "RECYCLER");
    FatMkdir(d.raw, "RECYCLER/S-1-5-21-1004");
    WriteFile(*dir_ / "Dc1.bak", d.bak.bytes);
    FatCopy(d.raw, *dir_ / "Dc1.bak", "RECYCLER/S-1-5-21-1004/Dc1.bak");
    WriteFile(*dir_ / "INFO2", Info2(1, "C:\\Documents and Settings\\ana\\Inbox.bak"));
    FatCopy(d.raw, *dir_ / "INFO2", "RECYCLER/S-1-5-21-1004/INFO2");
    // The folder with no entry: its second half first, random filler, then
    // its first half, split inside a message at a block boundary, in space
    // no file uses.
    const std::string& b = d.lost.bytes;
    std::size_t split = 0;
    for (const forge::Recovered& m : d.lost.manifest.messages) {
      if (m.segments.size() >= 3 && m.offset > 0x10000) {
        split = m.segments[1].offset - 16;
        break;
      }
    }
    ASSERT_NE(split, 0u);
    d.lost_second = 22 * kMiB;
    d.lost_first = 30 * kMiB;
    Poke(d.raw, d.lost_second - 4096, Random(4096, 1));
    Poke(d.raw, d.lost_second, b.substr(split));
    Poke(d.raw, d.lost_second + (b.size() - split), Random(8192, 2));
    Poke(d.raw, d.lost_first, b.substr(0, split));
    Poke(d.raw, d.lost_first + split, std::string(8192, '\0'));
  }
  static void TearDownTestSuite() {
    delete disk_;
    delete dir_;
    disk_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " is not installed (dosfstools, mtools)";
  }

  static ScanReport Scan(const Image& image) {
    tabrix::Result<ScanReport> r = tabrix_image::FindMail(image);
    EXPECT_TRUE(r.ok()) << r.status().words();
    return r.ok() ? *r : ScanReport{};
  }

  static std::string missing_;
  static TempDir* dir_;
  static Disk* disk_;
};

std::string FatImage::missing_;
TempDir* FatImage::dir_ = nullptr;
Disk* FatImage::disk_ = nullptr;

TEST_F(FatImage, EveryFolderStateComesBackOnceFromTheRawImage) {
  tabrix::Result<Image> image = Image::Open(disk_->raw);
  ASSERT_TRUE(image.ok()) << image.status().words();
  EXPECT_EQ(image->container(), tabrix_image::Container::kRaw);
  const ScanReport report = Scan(*image);
  ExpectEachOnce(*image, report, disk_->all(), disk_->raw);

  const std::vector<Found> all = Messages(*image, report);
  const std::vector<Found> inbox = InFolder(all, "Mail/Inbox.dbx");
  ASSERT_FALSE(inbox.empty());
  EXPECT_FALSE(inbox[0].folder->origin.deleted);
  EXPECT_EQ(inbox[0].folder->origin.file_system, "fat32");
  const std::vector<Found> bak = InFolder(all, "RECYCLER/S-1-5-21-1004/Dc1.bak");
  ASSERT_EQ(bak.size(), disk_->bak.expected.size());
  EXPECT_EQ(bak[0].folder->origin.original_path,
            std::optional<std::string>("C:\\Documents and Settings\\ana\\Inbox.bak"));
  std::size_t deleted = 0, carved = 0, joined = 0;
  for (const Found& f : all) {
    if (f.folder->origin.deleted && !f.folder->origin.carved) ++deleted;
    if (f.folder->origin.carved && f.message->kind != tabrix::MessageKind::kFragment) {
      ++carved;
      if (f.message->pieces > 1) ++joined;
    }
  }
  // The deleted folder through its directory entry; the one without an
  // entry by carving, the message across its two pieces joined.
  EXPECT_EQ(deleted, disk_->gone.expected.size());
  EXPECT_EQ(carved, disk_->lost.expected.size());
  EXPECT_EQ(joined, 1u);
}

TEST_F(FatImage, SplitRawImageIsTheSameDisk) {
  const std::string prefix = *dir_ / "split.img.";
  MustRun("split -b 7M -d -a 3 --numeric-suffixes=1 " + Quote(disk_->raw) + " " + Quote(prefix));
  tabrix::Result<Image> image = Image::Open(prefix + "001");
  ASSERT_TRUE(image.ok()) << image.status().words();
  EXPECT_EQ(image->container(), tabrix_image::Container::kSplitRaw);
  EXPECT_EQ(image->files().size(), 6u);  // 40 MiB in 7 MiB parts
  EXPECT_EQ(image->size(), 40 * kMiB);
  ExpectEachOnce(*image, Scan(*image), disk_->all(), disk_->raw);
}

TEST_F(FatImage, ExpertWitnessImageIsTheSameDisk) {
  if (!Missing({"ewfacquire"}).empty()) GTEST_SKIP() << "ewfacquire is not installed (ewf-tools)";
  const std::string target = *dir_ / "disk";
  // Two segment files, so that the container's own globbing is needed.
  MustRun("ewfacquire -u -q -c none -S 16MiB -t " + Quote(target) + " " +
          Quote(disk_->raw) + " </dev/null");
  tabrix::Result<Image> image = Image::Open(target + ".E01");
  ASSERT_TRUE(image.ok()) << image.status().words();
  EXPECT_EQ(image->container(), tabrix_image::Container::kEwf);
  EXPECT_GT(image->files().size(), 1u);
  EXPECT_EQ(image->size(), 40 * kMiB);
  // Media offsets: the ranges read from the raw disk give the messages.
  ExpectEachOnce(*image, Scan(*image), disk_->all(), disk_->raw);
}

}  // namespace
}  // namespace image_test
