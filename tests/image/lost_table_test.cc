// Disks whose partition table is gone (zeroed MBR, zeroed GPT): the file
// systems are found where their boot sectors lie, or where the copies of
// them lie when the boot sector is gone too, and read as partitions; a
// disk image kept as a file inside one is not a partition of this disk.
#include <gtest/gtest.h>

#include <algorithm>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kMiB = 1 << 20;

struct Folders {
  Forged inbox = ForgeDbx(41, 16, 2);  // live, deleted mail inside
  Forged old = ForgeMbx(42, 5);        // live .mbx
  Forged gone = ForgeDbx(43, 6, 1);    // deleted, its entry intact
  std::vector<const Forged*> all() const { return {&inbox, &old, &gone}; }
  std::vector<State> states() const {
    return {{"live .dbx", &inbox}, {"live .mbx", &old}, {"deleted .dbx", &gone}};
  }
};

bool HasNote(const ScanReport& report, const std::string& words) {
  return std::any_of(report.notes.begin(), report.notes.end(),
                     [&](const std::string& n) { return n.find(words) != std::string::npos; });
}

std::string Notes(const ScanReport& report) {
  std::string all;
  for (const std::string& n : report.notes) all += n + "\n";
  return all;
}

// The file system `fs` at `at` on a disk of zeros: no table before it.
std::string Disk(const std::string& fs, std::uint64_t at, std::uint64_t tail) {
  return std::string(at, '\0') + fs + std::string(tail, '\0');
}

void ZeroSector(std::string& bytes, std::uint64_t at) { bytes.replace(at, 512, 512, '\0'); }

struct Case {
  const char* name;
  std::uint64_t at;       // where the file system starts on the disk
  bool boot_gone;         // its boot sector zeroed: the copy must stand in
  const char* fat_flags;  // mkfs.vfat's
  std::uint64_t mib;
  const char* note;  // what the note must say
};

class LostTable : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const std::string missing = Missing({"mkfs.vfat", "mcopy", "mmd", "mdel"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  }
};

TEST_P(LostTable, FatFoundWithoutItsTableComesBackWhole) {
  const Case& c = GetParam();
  TempDir dir;
  Folders f;
  const std::string fs = dir / "fs.img", inner = dir / "inner.img";
  MustRun(std::string("mkfs.vfat ") + c.fat_flags + " -C " + Quote(fs) + " " +
          std::to_string(c.mib * 1024) + " >/dev/null");
  FatMkdir(fs, "Mail");
  WriteFile(dir / "Inbox.dbx", f.inbox.bytes);
  FatCopy(fs, dir / "Inbox.dbx", "Mail/Inbox.dbx");
  WriteFile(dir / "Old.mbx", f.old.bytes);
  FatCopy(fs, dir / "Old.mbx", "Mail/Old.mbx");
  WriteFile(dir / "Gone.dbx", f.gone.bytes);
  FatCopy(fs, dir / "Gone.dbx", "Mail/Gone.dbx");
  // A small disk image kept as a file: its file system is the file's
  // bytes, not a partition of this disk.
  MustRun("mkfs.vfat -C " + Quote(inner) + " 1024 >/dev/null");
  FatCopy(fs, inner, "backup.img");
  FatDelete(fs, "Mail/Gone.dbx");

  std::string bytes = ReadFile(fs);
  if (c.boot_gone) ZeroSector(bytes, 0);
  const std::string disk = dir / "disk.img";
  WriteFile(disk, Disk(bytes, c.at, kMiB));

  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  ExpectEachOnce(*image, *report, f.all(), disk);
  PrintTable(std::string("lost table/") + c.name, f.states(),
             Measure(*image, *report, f.states(), disk));

  ASSERT_EQ(report->partitions.size(), 1u) << Notes(*report);
  EXPECT_EQ(report->partitions[0].name, "found1");
  EXPECT_EQ(report->partitions[0].offset, c.at);
  EXPECT_FALSE(report->partitions[0].file_system.empty()) << Notes(*report);
  EXPECT_TRUE(HasNote(*report, c.note)) << Notes(*report);
  const std::vector<Found> inbox = InFolder(Messages(*image, *report), "Mail/Inbox.dbx");
  ASSERT_FALSE(inbox.empty());
  EXPECT_EQ(inbox[0].folder->origin.partition, "found1");
  EXPECT_FALSE(inbox[0].folder->origin.carved);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, LostTable,
    ::testing::Values(
        Case{"fat32_at_1MiB", kMiB, false, "-F 32 -s 1 -S 512", 36,
             "found1: no partition table; a FAT boot sector at byte 1048576 (a 1 MiB boundary)"},
        Case{"fat32_boot_gone", kMiB, true, "-F 32 -s 1 -S 512", 36,
             "found1: no partition table; the copy of a FAT boot sector at byte 1051648"},
        Case{"fat16_at_sector_63", 63 * 512, false, "-F 16 -s 4 -S 512", 16,
             "a FAT boot sector at byte 32256 (sector 63)"},
        Case{"fat16_at_cylinder_plus_63", (255 * 63 + 63) * 512, false, "-F 16 -s 2 -S 512", 12,
             "a cylinder boundary of 255 heads plus 63 sectors"},
        Case{"fat12_odd_sector", 7777 * 512, false, "-F 12 -s 8 -S 512", 8,
             "(found sector by sector)"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace image_test
