// An ext4 partition behind a GPT, filled with mkfs.ext4 -d and emptied with
// debugfs: live folders, a deleted folder whose inode keeps its extents
// (debugfs frees the blocks but leaves them named), and one whose inode is
// cleared as well, as the kernel leaves a deleted file (only carving finds
// it). Each message once.
#include <gtest/gtest.h>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kSector = 512;

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A disk with a protective MBR, a GPT and one Linux partition at 1 MiB
// holding `partition` (no backup table: readers take the primary one).
std::string WithGpt(const std::string& partition, std::uint64_t tail) {
  const std::uint64_t first = kMiB / kSector;
  const std::uint64_t last = first + partition.size() / kSector - 1;
  const std::uint64_t sectors = (kMiB + partition.size() + tail) / kSector;
  std::string head(kMiB, '\0');
  Put(head, 0x1BE + 4, 0xEE, 1);
  Put(head, 0x1BE + 8, 1, 4);
  Put(head, 0x1BE + 12, sectors - 1, 4);
  Put(head, 510, 0xAA55, 2);

  std::string entries(128 * 128, '\0');
  // The Linux file system type, then a unique id, the extent and a name.
  const unsigned char linux_fs[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                      0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
  entries.replace(0, 16, reinterpret_cast<const char*>(linux_fs), 16);
  for (int i = 0; i < 16; ++i) entries[16 + i] = static_cast<char>(0x11 * (i + 1));
  Put(entries, 32, first, 8);
  Put(entries, 40, last, 8);
  const std::string name = "mail";
  for (std::size_t i = 0; i < name.size(); ++i) entries[56 + 2 * i] = name[i];

  std::string gpt(kSector, '\0');
  gpt.replace(0, 8, "EFI PART");
  Put(gpt, 8, 0x00010000, 4);
  Put(gpt, 12, 92, 4);
  Put(gpt, 24, 1, 8);
  Put(gpt, 32, sectors - 1, 8);
  Put(gpt, 40, 34, 8);
  Put(gpt, 48, sectors - 34, 8);
  for (int i = 0; i < 16; ++i) gpt[56 + i] = static_cast<char>(0x21 * (i + 1));
  Put(gpt, 72, 2, 8);
  Put(gpt, 80, 128, 4);
  Put(gpt, 84, 128, 4);
  Put(gpt, 88, Crc32(entries), 4);
  Put(gpt, 16, Crc32(gpt.substr(0, 92)), 4);
  head.replace(kSector, kSector, gpt);
  head.replace(2 * kSector, entries.size(), entries);
  return head + partition + std::string(tail, '\0');
}

class Ext4Image : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = Missing({"mkfs.ext4", "debugfs"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (e2fsprogs)";
  }
};

TEST_F(Ext4Image, EveryFolderStateComesBackOnceFromAGptDisk) {
  TempDir dir;
  const Forged inbox = ForgeDbx(81, 14, 4), old = ForgeMbx(82, 5), gone = ForgeDbx(83, 7, 1),
               wiped = ForgeDbx(84, 8), hidden = ForgeDbx(85, 4), gone_mbx = ForgeMbx(86, 4);
  const std::string root = dir / "root";
  const std::string store = root + "/home/ana/Mail";
  MustRun("mkdir -p " + Quote(store));
  WriteFile(store + "/Inbox.dbx", inbox.bytes);
  WriteFile(store + "/Old.mbx", old.bytes);
  WriteFile(store + "/Gone.dbx", gone.bytes);
  WriteFile(store + "/Wiped.dbx", wiped.bytes);
  WriteFile(store + "/Gone.mbx", gone_mbx.bytes);
  WriteFile(root + "/notes.dat", hidden.bytes);
  const std::string part = dir / "ext4.img";
  MustRun("mkfs.ext4 -q -F -b 1024 -O ^has_journal -d " + Quote(root) + " " + Quote(part) +
          " 8M");
  // debugfs's rm unlinks the name and frees the blocks and the inode, whose
  // extents stay; clri then empties the inode, as the kernel does.
  MustRun("debugfs -w -R 'stat /home/ana/Mail/Wiped.dbx' " + Quote(part) +
          " | sed -n 's/^Inode: \\([0-9]*\\).*/\\1/p' > " + Quote(dir / "wiped.ino"));
  const std::string wiped_inode = ReadFile(dir / "wiped.ino");
  ASSERT_FALSE(wiped_inode.empty());
  MustRun("debugfs -w -R 'rm /home/ana/Mail/Gone.dbx' " + Quote(part));
  MustRun("debugfs -w -R 'rm /home/ana/Mail/Gone.mbx' " + Quote(part));
  MustRun("debugfs -w -R 'rm /home/ana/Mail/Wiped.dbx' " + Quote(part));
  MustRun("debugfs -w -R 'clri <" + wiped_inode.substr(0, wiped_inode.find('\n')) + ">' " +
          Quote(part));
  const std::string disk = dir / "disk.img";
  WriteFile(disk, WithGpt(ReadFile(part), kMiB));

  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  ExpectEachOnce(*image, *report, {&inbox, &old, &gone, &wiped, &hidden, &gone_mbx}, disk);
  const std::vector<State> states = {{"live .dbx (deleted mail inside)", &inbox},
                                     {"live .mbx", &old},
                                     {"deleted, metadata intact", &gone},
                                     {"deleted, inode cleared", &wiped},
                                     {"live, a name that says nothing", &hidden},
                                     {"deleted .mbx", &gone_mbx}};
  const Table table = Measure(*image, *report, states, disk);
  PrintTable("ext4 (GPT)/raw", states, table);
  EXPECT_EQ(table.total.exact, table.total.expected);

  ASSERT_EQ(report->partitions.size(), 1u);
  EXPECT_EQ(report->partitions[0].file_system, "ext4");
  const std::vector<Found> all = Messages(*image, *report);
  for (const char* live : {"home/ana/Mail/Inbox.dbx", "home/ana/Mail/Old.mbx", "notes.dat"}) {
    const std::vector<Found> in = InFolder(all, live);
    ASSERT_FALSE(in.empty()) << live;
    EXPECT_FALSE(in[0].folder->origin.deleted) << live;
    EXPECT_EQ(in[0].folder->origin.partition_offset, kMiB) << live;
  }
  // The inode that keeps its extents gives its folder back through the file
  // system; the cleared one names no block, so its messages are carved.
  const std::vector<Found> gone_in = InFolder(all, "home/ana/Mail/Gone.dbx");
  ASSERT_FALSE(gone_in.empty());
  EXPECT_TRUE(gone_in[0].folder->origin.deleted);
  std::size_t carved = 0;
  for (const Found& f : all) {
    for (const std::string& sha : wiped.expected) {
      if (f.sha256 == sha) {
        EXPECT_TRUE(f.folder->origin.carved) << "Wiped.dbx message " << f.message->index;
        ++carved;
      }
    }
  }
  EXPECT_EQ(carved, wiped.expected.size());
}

}  // namespace
}  // namespace image_test
