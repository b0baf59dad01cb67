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

// Builds a disk holding one NTFS or FAT partition with two mail folders, overwrites the metadata
// of one folder with 'X' and marks those sectors unrescued in a mapfile. The disk is then opened
// with that mapfile and searched by FindMail with no further options. The place to overwrite is
// worked out from the volume's own boot sector, after the folders are copied in, and the same disk
// offset must go into the mapfile and the expected note. Messages of the damaged folder must come
// back carved, those of the other through the file system.
constexpr std::uint64_t kMiB = 1 << 20;

// Reads n bytes, at most 8, as a little-endian number, starting from the highest: 00 02 gives
// 0x0200 = 512. The cast keeps bytes from 0x80 up from being sign-extended. The caller must keep
// at + n within the string.
std::uint64_t Le(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// A one-partition MBR in front of the partition's bytes.
std::string WithMbr(const std::string& part, std::uint64_t at) {
  std::string disk(at, '\0');
  // The table counts in 512-byte sectors, so both values should be multiples of 512: a partition
  // at 1 MiB starts at sector 2048, and 32 MiB are 65536 sectors.
  const std::uint64_t lba = at / 512, count = part.size() / 512;
  // The first of the four table entries starts at byte 446, and its type is at +4. 0x07 stands for
  // NTFS; the FAT test replaces it afterwards.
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
    // As 3 and 8 share no factor, any eight seeds in a row go through all eight sizes. Seeds 1, 2
    // and 3 give 4096, 32768 and 1024 bytes.
    const std::uint64_t cluster_size = std::uint64_t{512} << (seed * 3 % 8);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster_size));
    TempDir dir;
    // Even numbers for one folder and odd for the other, so no two folders in the run are forged
    // from the same number: 72 and 73 for seed 1, 74 and 75 for seed 2.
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
    // The searched text is 14 characters long, and stoull stops at the first character after the
    // digits.
    const std::uint64_t inode = std::stoull(dump.substr(at + 14));
    std::string bytes = ReadFile(part);
    // Bytes per sector times sectors per cluster. With 64 KiB clusters of 512-byte sectors the
    // count is 128, which a signed char would turn negative.
    const std::uint64_t cluster = Le(bytes, 11, 2) * static_cast<unsigned char>(bytes[13]);
    // The boot sector gives the MFT's first cluster at 0x30. Records are taken as 1024 bytes each
    // and the MFT as unbroken up to this one, so record 64 would lie 65536 bytes past its start.
    // The added 1 MiB makes it an offset on the disk, not in the partition.
    const std::uint64_t record = kMiB + Le(bytes, 0x30, 8) * cluster + inode * 1024;

    const std::string disk = dir / "disk.img";
    std::string whole = WithMbr(bytes, kMiB);
    // What the rescue left there: never read as the record.
    whole.replace(record, 1024, 1024, 'X');
    WriteFile(disk, whole);
    // Covers the very 1024 bytes overwritten above, so the damage and the map agree.
    WriteMapfile(dir / "disk.map", whole.size(), record, 1024);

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
    // Joined into one string, so that a note is found in whatever order it comes and a failure
    // prints them all.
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
    // Fragments are left out of the count. It must equal the damaged folder's messages exactly, so
    // a message of the other folder that was carved as well would show up here.
    for (const Found& f : Messages(*image, *report)) {
      if (f.folder->origin.carved && f.message->kind != tabrix::MessageKind::kFragment) ++carved;
    }
    EXPECT_EQ(carved, inbox.expected.size());
    EXPECT_EQ(InFolder(Messages(*image, *report), "Other.mbx").size(), other.expected.size());
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// The same on FAT: the sector holding a folder's directory entry
// unrescued, so no readable entry names it; its clusters still marked used
// in the FAT. Carved without being asked, the note naming the directory
// whose entries were lost.
TEST(LostMetadata, FatFolderWhoseDirectoryEntryIsUnrescuedIsCarvedAndNamed) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mmd"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  const char* n = std::getenv("TABRIX_SEEDS");
  const std::uint64_t seeds = n != nullptr ? std::strtoull(n, nullptr, 10) : 3;
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    const std::uint64_t cluster_size = std::uint64_t{512} << (seed * 3 % 8);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster_size));
    TempDir dir;
    const Forged inbox = ForgeDbx(80 + 2 * seed, 24, 2), other = ForgeMbx(81 + 2 * seed, 4);
    const std::string part = dir / "fat.img";
    // FAT16 needs at least 4085 clusters. The 24 MiB volume has 6144 of 4096 bytes but only 3072
    // of 8192, so larger clusters go with FAT12.
    const char* fat = cluster_size <= 4096 ? "-F 16" : "-F 12";
    MustRun(std::string("mkfs.vfat ") + fat + " -s " + std::to_string(cluster_size / 512) +
            " -S 512 -C " + Quote(part) + " " + std::to_string(24 * 1024) + " >/dev/null");
    FatMkdir(part, "Mail");
    WriteFile(dir / "Inbox.dbx", inbox.bytes);
    WriteFile(dir / "Other.mbx", other.bytes);
    FatCopy(part, dir / "Inbox.dbx", "Mail/Inbox.dbx");
    // Placed in the root directory, so that its entry survives when the sector of Mail is
    // overwritten.
    FatCopy(part, dir / "Other.mbx", "Other.mbx");
    // The directory's first cluster holds its entries ('.', '..', the
    // folder's).
    MustRun("mshowfat -i " + Quote(part) + " ::/Mail > " + Quote(dir / "runs.txt"));
    const std::string runs = ReadFile(dir / "runs.txt");
    ASSERT_NE(runs.find('<'), std::string::npos) << runs;
    // The first number after '<' is where the directory's cluster chain starts. The check above
    // matters, as a failed find would make the parse begin at the start of the text.
    const std::uint64_t first_cluster = std::stoull(runs.substr(runs.find('<') + 1));
    const std::string boot = ReadFile(part).substr(0, 512);
    // Reserved sectors, then the FATs, then the fixed root directory of 32-byte entries come
    // before the data. With 4 reserved sectors, 2 FATs of 200 sectors and 512 root entries that is
    // 404 * 512 + 16384 = 223232.
    const std::uint64_t data =
        (Le(boot, 14, 2) + boot[16] * Le(boot, 22, 2)) * 512 + Le(boot, 17, 2) * 32;
    // Cluster numbers start at 2, so cluster 2 lies right at the start of the data.
    const std::uint64_t entries = kMiB + data + (first_cluster - 2) * cluster_size;
    std::string whole = WithMbr(ReadFile(part), kMiB);
    // WithMbr wrote the NTFS type; 0x06 marks the partition as FAT.
    whole[446 + 4] = 0x06;
    whole.replace(entries, 512, 512, 'X');
    const std::string disk = dir / "disk.img";
    WriteFile(disk, whole);
    WriteMapfile(dir / "disk.map", whole.size(), entries, 512);

    tabrix_image::ImageOptions options;
    options.mapfile = dir / "disk.map";
    tabrix::Result<Image> image = Image::Open(disk, options);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok()) << report.status().words();
    ExpectEachOnce(*image, *report, {&inbox, &other}, disk);
    const Row row = CountRow(*image, *report, {&inbox, &other});
    PrintRow("fat, directory entry unrescued, seed " + std::to_string(seed) + ", " +
                 std::to_string(cluster_size) + "-byte clusters",
             row);
    EXPECT_EQ(row.wrong, 0u);
    EXPECT_EQ(row.missing, 0u);
    std::string notes;
    for (const std::string& n : report->notes) notes += n + "\n";
    // Only the directory can be named here: the folder's own name stood in the lost entries.
    EXPECT_NE(notes.find("p1: the metadata of /Mail/ (the directory's entries at byte " +
                         std::to_string(entries) +
                         ", in a sector the mapfile marks unrescued) could not be read"),
              std::string::npos)
        << notes;
    EXPECT_NE(notes.find("the FAT marks used that no readable record claims; carved"),
              std::string::npos)
        << notes;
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
