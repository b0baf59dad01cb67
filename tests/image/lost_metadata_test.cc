// A live folder whose metadata lies in sectors a rescue could not read: the
// file system no longer says where the folder is, but its space is still
// marked used. That space is carved without being asked to carve
// everything, and the report names the record that failed and the folder
// it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kMiB = 1 << 20;

std::uint64_t Le(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// A one-partition MBR in front of the partition's bytes.
std::string WithMbr(const std::string& part, std::uint64_t at) {
  std::string disk(at, '\0');
  const std::uint64_t lba = at / 512, count = part.size() / 512;
  disk[446 + 4] = 0x07;
  for (int i = 0; i < 4; ++i) {
    disk[446 + 8 + i] = static_cast<char>(lba >> (8 * i));
    disk[446 + 12 + i] = static_cast<char>(count >> (8 * i));
  }
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  return disk + part + std::string(kMiB, '\0');
}

TEST(LostMetadata, LiveNtfsFolderWhoseMftRecordIsUnrescuedIsCarvedAndNamed) {
  const std::string missing = Missing({"mkntfs", "ntfscp", "ntfsinfo"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (ntfs-3g)";
  // TABRIX_SEEDS=N runs seeds 1 … N (3 in CI), clusters 512 B to 64 KiB.
  const char* n = std::getenv("TABRIX_SEEDS");
  const std::uint64_t seeds = n != nullptr ? std::strtoull(n, nullptr, 10) : 3;
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    const std::uint64_t cluster_size = std::uint64_t{512} << (seed * 3 % 8);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster_size));
    TempDir dir;
    const Forged inbox = ForgeDbx(70 + 2 * seed, 28, 2), other = ForgeMbx(71 + 2 * seed, 4);
    const std::string part = dir / "ntfs.img";
    MustRun("truncate -s 32M " + Quote(part) + " && mkntfs -F -Q -q -c " +
            std::to_string(cluster_size) + " " + Quote(part) + " 2>/dev/null");
    WriteFile(dir / "Inbox.dbx", inbox.bytes);
    WriteFile(dir / "Other.mbx", other.bytes);
    MustRun("ntfscp -q " + Quote(part) + " " + Quote(dir / "Inbox.dbx") +
            " Inbox.dbx && ntfscp -q " + Quote(part) + " " + Quote(dir / "Other.mbx") +
            " Other.mbx");
    // The folder's MFT record, from ntfsinfo's "Dumping Inode N".
    const std::string info = dir / "info.txt";
    MustRun("ntfsinfo -F /Inbox.dbx " + Quote(part) + " > " + Quote(info) + " 2>/dev/null");
    const std::string dump = ReadFile(info);
    const std::size_t at = dump.find("Dumping Inode ");
    ASSERT_NE(at, std::string::npos) << dump;
    const std::uint64_t inode = std::stoull(dump.substr(at + 14));
    std::string bytes = ReadFile(part);
    const std::uint64_t cluster = Le(bytes, 11, 2) * static_cast<unsigned char>(bytes[13]);
    const std::uint64_t record = kMiB + Le(bytes, 0x30, 8) * cluster + inode * 1024;

    const std::string disk = dir / "disk.img";
    std::string whole = WithMbr(bytes, kMiB);
    // What the rescue left there: never read as the record.
    whole.replace(record, 1024, 1024, 'X');
    WriteFile(disk, whole);
    char map[512];
    std::snprintf(
        map, sizeof map,
        "# Mapfile. Created by GNU ddrescue\n# current_pos  current_status  current_pass\n"
        "0x%llx     +               1\n#      pos        size  status\n"
        "0x00000000  0x%08llx  +\n0x%08llx  0x00000400  -\n0x%08llx  0x%08llx  +\n",
        static_cast<unsigned long long>(record), static_cast<unsigned long long>(record),
        static_cast<unsigned long long>(record), static_cast<unsigned long long>(record + 1024),
        static_cast<unsigned long long>(whole.size() - record - 1024));
    WriteFile(dir / "disk.map", map);

    tabrix_image::ImageOptions options;
    options.mapfile = dir / "disk.map";
    tabrix::Result<Image> image = Image::Open(disk, options);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok()) << report.status().words();
    ExpectEachOnce(*image, *report, {&inbox, &other}, disk);
    const Row row = CountRow(*image, *report, {&inbox, &other});
    PrintRow("ntfs, MFT record unrescued, seed " + std::to_string(seed) + ", " +
                 std::to_string(cluster_size) + "-byte clusters",
             row);
    EXPECT_EQ(row.wrong, 0u);
    EXPECT_EQ(row.missing, 0u);

    std::string notes;
    for (const std::string& n : report->notes) notes += n + "\n";
    EXPECT_NE(notes.find("p1: the metadata of /Inbox.dbx (MFT record " + std::to_string(inode) +
                         " at byte " + std::to_string(record) +
                         ", in a sector the mapfile marks unrescued) could not be read"),
              std::string::npos)
        << notes;
    EXPECT_NE(notes.find("the allocation bitmap marks used that no readable record claims; carved"),
              std::string::npos)
        << notes;
    // The folder's messages came back through carving, the other folder's
    // through the file system.
    std::size_t carved = 0;
    for (const Found& f : Messages(*image, *report)) {
      if (f.folder->origin.carved && f.message->kind != tabrix::MessageKind::kFragment) ++carved;
    }
    EXPECT_EQ(carved, inbox.expected.size());
    EXPECT_EQ(InFolder(Messages(*image, *report), "Other.mbx").size(), other.expected.size());
  }
}

}  // namespace
}  // namespace image_test
