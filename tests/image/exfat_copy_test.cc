// exFAT on a disk whose partition table is gone: found by its boot sector,
// or, that sector zeroed, by the copy of the boot region twelve sectors on,
// and read as a partition; a folder in its free space comes back carved
// from that partition. (No exFAT mount here: the folder is written into
// the free clusters, which is where a deleted one lies.)
#include <gtest/gtest.h>

#include <algorithm>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kMiB = 1 << 20;

struct Case {
  const char* name;
  const char* cluster;  // mkfs.exfat's -c
  bool boot_gone;
  const char* note;
};

class ExfatFound : public ::testing::TestWithParam<Case> {};

TEST_P(ExfatFound, ByItsBootSectorOrItsCopy) {
  const Case& c = GetParam();
  const std::string missing = Missing({"mkfs.exfat"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (exfatprogs)";
  TempDir dir;
  const std::string fs = dir / "exfat.img";
  MustRun("truncate -s 16M " + Quote(fs) + " && mkfs.exfat -c " + c.cluster + " " + Quote(fs) +
          " >/dev/null");
  const Forged gone = ForgeDbx(91, 10);
  std::string bytes = ReadFile(fs);
  // Free clusters at 8 MiB into the volume hold a deleted folder's bytes.
  bytes.replace(8 * kMiB, gone.bytes.size(), gone.bytes);
  if (c.boot_gone) bytes.replace(0, 512, 512, '\0');
  const std::string disk = dir / "disk.img";
  WriteFile(disk, std::string(kMiB, '\0') + bytes + std::string(kMiB, '\0'));

  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  std::string notes;
  for (const std::string& n : report->notes) notes += n + "\n";
  ASSERT_EQ(report->partitions.size(), 1u) << notes;
  EXPECT_EQ(report->partitions[0].name, "found1");
  EXPECT_EQ(report->partitions[0].offset, kMiB);
  EXPECT_EQ(report->partitions[0].length, 16 * kMiB);
  EXPECT_EQ(report->partitions[0].file_system, "exfat") << notes;
  EXPECT_NE(notes.find(c.note), std::string::npos) << notes;

  ExpectEachOnce(*image, *report, {&gone}, disk);
  const Row row = CountRow(*image, *report, {&gone});
  PrintRow(std::string("exfat/") + c.name, row);
  EXPECT_EQ(row.wrong, 0u);
  EXPECT_EQ(row.marked_true, 0u);
  for (const Found& f : Messages(*image, *report)) {
    EXPECT_TRUE(f.folder->origin.carved);
    EXPECT_EQ(f.folder->origin.partition, "found1");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ExfatFound,
    ::testing::Values(
        Case{"boot_sector", "4K", false,
             "found1: no partition table; an exFAT boot sector at byte 1048576 (a 1 MiB boundary)"},
        Case{"copy_4k_clusters", "4K", true,
             "found1: no partition table; the copy of an exFAT boot sector at byte 1054720"},
        Case{"copy_64k_clusters", "64K", true,
             "found1: no partition table; the copy of an exFAT boot sector at byte 1054720"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace image_test
