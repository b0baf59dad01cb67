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

constexpr std::uint64_t kCluster = 512;

// A cluster boundary (a file offset) that cuts a block of a message that
// goes on after it: inside the block's header, or inside its text (where
// only one boundary lies between its header and the next block's).
std::size_t CutAt(const Forged& f, bool in_header) {
  for (const forge::Recovered& m : f.manifest.messages) {
    if (m.origin_part != 0 || m.origin_message == 0) continue;
    for (std::size_t i = 1; i + 1 < m.segments.size(); ++i) {
      const std::size_t block = m.segments[i].offset - 16;
      const std::size_t cut = (block / kCluster + 1) * kCluster;
      if (in_header ? cut < block + 16 : cut > block + 16 && (block + 16) % kCluster != 0) {
        return cut;
      }
    }
  }
  return 0;
}

// The folder's bytes from `cut` on at `second`, the bytes before it at
// `first`, random bytes behind each piece.
void PlaceInTwo(const std::string& image, const std::string& bytes, std::size_t cut,
                std::uint64_t second, std::uint64_t first, unsigned seed) {
  ASSERT_NE(cut, 0u);
  Poke(image, second, bytes.substr(cut));
  Poke(image, second + (bytes.size() - cut), Random(8192, seed));
  Poke(image, first, bytes.substr(0, cut));
  Poke(image, first + cut, Random(8192, seed + 1));
}

// A folder with a block whose header a cluster boundary cuts (one in a few
// dozen blocks lies so): the first seed from 16 that gives one.
Forged WithHeaderCut() {
  for (std::uint64_t seed = 16;; ++seed) {
    Forged f = ForgeDbx(seed, 9);
    if (CutAt(f, true) != 0) return f;
  }
}

struct Disk {
  Forged inbox = ForgeDbx(11, 12, 3);  // live, with deleted messages inside
  Forged old = ForgeMbx(12, 6);        // live .mbx
  Forged gone = ForgeDbx(13, 8, 1);    // deleted, metadata intact
  Forged bak = ForgeDbx(14, 6);        // the compaction's copy in the recycle bin
  Forged lost = ForgeDbx(15, 9);       // no entry at all: two pieces in free space
  Forged lost2 = WithHeaderCut();      // the same, cut inside a block's header
  std::string raw;
  std::vector<const Forged*> all() const { return {&inbox, &old, &gone, &bak, &lost, &lost2}; }
  std::vector<State> states() const {
    return {{"live .dbx (deleted mail inside)", &inbox},
            {"live .mbx", &old},
            {"deleted, metadata intact", &gone},
            {".bak in a recycle bin", &bak},
            {"no entry, 2 pieces, 2nd first", &lost},
            {"the same, cut in a header", &lost2}};
  }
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
    // The folders with no entry: each in two pieces that meet at a cluster
    // boundary, the second piece first, random filler around them, in space
    // no file uses. One boundary cuts a block's text, the other a block's
    // header.
    PlaceInTwo(d.raw, d.lost.bytes, CutAt(d.lost, false), 22 * kMiB, 30 * kMiB, 1);
    PlaceInTwo(d.raw, d.lost2.bytes, CutAt(d.lost2, true), 24 * kMiB, 34 * kMiB, 3);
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
  PrintTable("fat32/raw", disk_->states(), Measure(*image, report, disk_->states(), disk_->raw));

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
  EXPECT_EQ(carved, disk_->lost.expected.size() + disk_->lost2.expected.size());
  EXPECT_EQ(joined, 2u);
}

TEST_F(FatImage, SplitRawImageIsTheSameDisk) {
  const std::string prefix = *dir_ / "split.img.";
  MustRun("split -b 7M -d -a 3 --numeric-suffixes=1 " + Quote(disk_->raw) + " " + Quote(prefix));
  tabrix::Result<Image> image = Image::Open(prefix + "001");
  ASSERT_TRUE(image.ok()) << image.status().words();
  EXPECT_EQ(image->container(), tabrix_image::Container::kSplitRaw);
  EXPECT_EQ(image->files().size(), 6u);  // 40 MiB in 7 MiB parts
  EXPECT_EQ(image->size(), 40 * kMiB);
  const ScanReport report = Scan(*image);
  ExpectEachOnce(*image, report, disk_->all(), disk_->raw);
  PrintTable("fat32/split raw", disk_->states(),
             Measure(*image, report, disk_->states(), disk_->raw));
}

TEST_F(FatImage, ExpertWitnessImageIsTheSameDisk) {
  if (!Missing({"ewfacquire"}).empty()) GTEST_SKIP() << "ewfacquire is not installed (ewf-tools)";
  const std::string target = *dir_ / "disk";
  // Two segment files, so that the container's own globbing is needed.
  MustRun("ewfacquire -u -q -c none -S 16MiB -t " + Quote(target) + " " + Quote(disk_->raw) +
          " </dev/null");
  tabrix::Result<Image> image = Image::Open(target + ".E01");
  ASSERT_TRUE(image.ok()) << image.status().words();
  EXPECT_EQ(image->container(), tabrix_image::Container::kEwf);
  EXPECT_GT(image->files().size(), 1u);
  EXPECT_EQ(image->size(), 40 * kMiB);
  // Media offsets: the ranges read from the raw disk give the messages.
  const ScanReport report = Scan(*image);
  ExpectEachOnce(*image, report, disk_->all(), disk_->raw);
  PrintTable("fat32/E01", disk_->states(), Measure(*image, report, disk_->states(), disk_->raw));
}

// The same disk in the virtual machine formats a test can build here
// (qemu-img): media offsets, so the ranges read from the raw disk give the
// messages.
TEST_F(FatImage, VirtualDiskFormatsAreTheSameDisk) {
  if (!Missing({"qemu-img"}).empty()) GTEST_SKIP() << "qemu-img is not installed (qemu-utils)";
  const struct {
    const char* name;
    const char* format;
    tabrix_image::Container container;
  } cases[] = {
      {"disk.vmdk", "vmdk", tabrix_image::Container::kVmdk},
      {"dynamic.vhd", "vpc", tabrix_image::Container::kVhd},
      {"fixed.vhd", "vpc -o subformat=fixed", tabrix_image::Container::kVhd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = *dir_ / c.name;
    MustRun(std::string("qemu-img convert -f raw -O ") + c.format + " " + Quote(disk_->raw) +
            " " + Quote(target));
    tabrix::Result<Image> image = Image::Open(target);
    ASSERT_TRUE(image.ok()) << image.status().words();
    EXPECT_EQ(image->container(), c.container);
    // A VHD's disk is rounded up to whole cylinders of its geometry.
    EXPECT_GE(image->size(), 40 * kMiB);
    EXPECT_LT(image->size(), 41 * kMiB);
    const ScanReport report = Scan(*image);
    ExpectEachOnce(*image, report, disk_->all(), disk_->raw);
    PrintTable(std::string("fat32/") + c.name, disk_->states(),
               Measure(*image, report, disk_->states(), disk_->raw));
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// A ddrescue mapfile with one unrescued sector inside a live record: the
// sector reads as zeros and is marked unreadable, whatever the image holds
// there (the image is never asked), and the rest of the message is intact.
TEST_F(FatImage, MapfileUnrescuedAreaReadsAsUnreadableZeros) {
  tabrix::Result<Image> plain = Image::Open(disk_->raw);
  ASSERT_TRUE(plain.ok());
  const ScanReport before = Scan(*plain);
  const std::vector<Found> old = InFolder(Messages(*plain, before), "Mail/Old.mbx");
  const Found* victim = nullptr;
  for (const Found& f : old) {
    if (f.message->kind == tabrix::MessageKind::kRecord && f.message->size > 2048) victim = &f;
  }
  ASSERT_NE(victim, nullptr);
  tabrix::Result<std::vector<unsigned char>> whole =
      tabrix_image::ReadMessage(*plain, *victim->message);
  ASSERT_TRUE(whole.ok());
  // The sector that holds the message's byte 1000.
  std::uint64_t at = 1000, sector = 0, message_pos = 0;
  for (const tabrix_image::ImageRange& r : victim->message->ranges) {
    if (at < r.length) {
      sector = (*r.offset + at) / 512 * 512;
      break;
    }
    at -= r.length;
  }
  ASSERT_NE(sector, 0u);
  const std::string copy = *dir_ / "rescued.img";
  MustRun("cp " + Quote(disk_->raw) + " " + Quote(copy));
  Poke(copy, sector, std::string(512, 'X'));
  const std::uint64_t size = 40 * kMiB;
  WriteMapfile(*dir_ / "rescued.map", size, sector, 512);

  tabrix_image::ImageOptions options;
  options.mapfile = *dir_ / "rescued.map";
  tabrix::Result<Image> image = Image::Open(copy, options);
  ASSERT_TRUE(image.ok()) << image.status().words();
  ASSERT_EQ(image->unrescued().size(), 1u);
  const ScanReport report = Scan(*image);
  const tabrix_image::ImageMessage* same = nullptr;
  for (const Found& f : InFolder(Messages(*image, report), "Mail/Old.mbx")) {
    if (f.message->ranges == victim->message->ranges) same = f.message;
  }
  ASSERT_NE(same, nullptr);
  tabrix::Result<std::vector<unsigned char>> got = tabrix_image::ReadMessage(*image, *same);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), whole->size());
  std::vector<tabrix::Damage> marks = tabrix_image::MessageDamage(*image, *same);
  std::uint64_t unreadable = 0;
  for (const tabrix::Damage& d : marks) {
    if (d.cause != tabrix::DamageCause::kUnreadable) continue;
    unreadable += d.length;
    message_pos = d.position;
    for (std::uint64_t i = d.position; i < d.position + d.length; ++i) {
      EXPECT_EQ((*got)[i], 0) << "byte " << i << " of an unrescued sector";
    }
  }
  // The sector's share of the message, at most 512 bytes, around byte 1000.
  EXPECT_GT(unreadable, 0u);
  EXPECT_LE(unreadable, 512u);
  EXPECT_LE(message_pos, 1000u);
  EXPECT_GT(message_pos + unreadable, 1000u);
  for (std::size_t i = 0; i < got->size(); ++i) {
    if (i >= message_pos && i < message_pos + unreadable) continue;
    ASSERT_EQ((*got)[i], (*whole)[i]) << "byte " << i << " outside the unrescued sector";
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// Carving live files' space too finds no message a second time: what the
// file-system folders account for is left out.
TEST_F(FatImage, CarvingEverythingFindsNothingTwice) {
  tabrix::Result<Image> image = Image::Open(disk_->raw);
  ASSERT_TRUE(image.ok());
  tabrix_image::ScanOptions options;
  options.carve_all = true;
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image, options);
  ASSERT_TRUE(report.ok());
  ExpectEachOnce(*image, *report, disk_->all(), disk_->raw);
  EXPECT_GT(report->carved_bytes, Scan(*image).carved_bytes);
}

}  // namespace
}  // namespace image_test
