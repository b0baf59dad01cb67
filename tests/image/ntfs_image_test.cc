// An NTFS partition behind an MBR, filled through ntfs-3g over FUSE: a live
// folder deep in a profile, a live and a deleted .mbx, a deleted folder
// (its MFT record keeps its runs), a compaction's .bak in a Vista recycle bin, and a folder
// under a name that says nothing. Each message once, from its file system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kMiB = 1 << 20;
const char* const kStore =
    "Documents and Settings/ana/Local Settings/Application Data/Identities/"
    "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}/Mail";

// $I… from Vista on (version 2): version, size, deletion time, the path's
// length in UTF-16 units and the path.
std::string DollarI(const std::string& original) {
  std::string out(0x1C, '\0');
  out[0] = 2;
  const std::uint32_t units = static_cast<std::uint32_t>(original.size() + 1);
  for (int i = 0; i < 4; ++i) out[0x18 + i] = static_cast<char>(units >> (8 * i));
  for (char c : original) {
    out += c;
    out += '\0';
  }
  out += std::string(2, '\0');
  return out;
}

// A disk with one partition of type 7 at 1 MiB holding `partition`.
std::string WithMbr(const std::string& partition, std::uint64_t tail) {
  std::string disk(kMiB, '\0');
  const std::uint32_t start = kMiB / 512;
  const std::uint32_t sectors = static_cast<std::uint32_t>(partition.size() / 512);
  char* e = &disk[0x1BE];
  e[4] = 0x07;
  for (int i = 0; i < 4; ++i) {
    e[8 + i] = static_cast<char>(start >> (8 * i));
    e[12 + i] = static_cast<char>(sectors >> (8 * i));
  }
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  return disk + partition + std::string(tail, '\0');
}

class NtfsImage : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = Missing({"mkntfs", "ntfs-3g", "fusermount"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (ntfs-3g)";
    struct stat st;
    if (::stat("/dev/fuse", &st) != 0) GTEST_SKIP() << "no /dev/fuse: ntfs-3g cannot mount here";
  }
};

TEST_F(NtfsImage, EveryFolderStateComesBackOnceThroughTheFileSystem) {
  TempDir dir;
  const Forged inbox = ForgeDbx(31, 14, 4), old = ForgeMbx(32, 5), gone = ForgeDbx(33, 7, 1),
               bak = ForgeDbx(34, 6), hidden = ForgeDbx(35, 4), gone_mbx = ForgeMbx(36, 4);
  const std::string part = dir / "ntfs.img", mnt = dir / "mnt";
  MustRun("truncate -s 12M " + Quote(part) + " && mkntfs -F -Q -q -c 4096 " + Quote(part) +
          " && mkdir " + Quote(mnt));
  WriteFile(dir / "Inbox.dbx", inbox.bytes);
  WriteFile(dir / "Old.mbx", old.bytes);
  WriteFile(dir / "Gone.dbx", gone.bytes);
  WriteFile(dir / "bak", bak.bytes);
  WriteFile(dir / "hidden", hidden.bytes);
  WriteFile(dir / "Gone.mbx", gone_mbx.bytes);
  WriteFile(dir / "dollar-i", DollarI("C:\\Users\\ana\\Mail\\Inbox.bak"));
  const std::string store = mnt + "/" + kStore;
  const std::string bin = mnt + "/$Recycle.Bin/S-1-5-21-1004";
  ASSERT_EQ(image_test::Run("ntfs-3g " + Quote(part) + " " + Quote(mnt)), 0);
  const int filled = image_test::Run(
      "mkdir -p " + Quote(store) + " " + Quote(bin) + " " + Quote(mnt + "/Mail") + " && cp " +
      Quote(dir / "Inbox.dbx") + " " + Quote(store + "/Inbox.dbx") + " && cp " +
      Quote(dir / "Old.mbx") + " " + Quote(mnt + "/Mail/Old.mbx") + " && cp " +
      Quote(dir / "Gone.dbx") + " " + Quote(store + "/Gone.dbx") + " && cp " + Quote(dir / "bak") +
      " " + Quote(bin + "/$RAB12CD.bak") + " && cp " + Quote(dir / "dollar-i") + " " +
      Quote(bin + "/$IAB12CD.bak") + " && cp " + Quote(dir / "hidden") + " " +
      Quote(mnt + "/notes.dat") + " && cp " + Quote(dir / "Gone.mbx") + " " +
      Quote(mnt + "/Mail/Gone.mbx") + " && sync && rm " + Quote(store + "/Gone.dbx") + " " +
      Quote(mnt + "/Mail/Gone.mbx") + " && sync");
  MustRun("fusermount -u " + Quote(mnt));
  ASSERT_EQ(filled, 0);
  const std::string disk = dir / "disk.img";
  WriteFile(disk, WithMbr(ReadFile(part), kMiB));

  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  ExpectEachOnce(*image, *report, {&inbox, &old, &gone, &bak, &hidden, &gone_mbx}, disk);
  const std::vector<State> states = {{"live .dbx (deleted mail inside)", &inbox},
                                     {"live .mbx", &old},
                                     {"deleted, metadata intact", &gone},
                                     {".bak in a recycle bin", &bak},
                                     {"live, a name that says nothing", &hidden},
                                     {"deleted .mbx", &gone_mbx}};
  PrintTable("ntfs (MBR)/raw", states, Measure(*image, *report, states, disk));

  ASSERT_EQ(report->partitions.size(), 1u);
  EXPECT_EQ(report->partitions[0].name, "p1");
  EXPECT_EQ(report->partitions[0].file_system, "ntfs");
  const std::vector<Found> all = Messages(*image, *report);
  struct Expect {
    std::string path;
    const Forged* folder;
    bool deleted;
  } expect[] = {
      {std::string(kStore) + "/Inbox.dbx", &inbox, false},
      {"Mail/Old.mbx", &old, false},
      {std::string(kStore) + "/Gone.dbx", &gone, true},
      {"$Recycle.Bin/S-1-5-21-1004/$RAB12CD.bak", &bak, false},
      {"notes.dat", &hidden, false},
      {"Mail/Gone.mbx", &gone_mbx, true},
  };
  for (const Expect& e : expect) {
    const std::vector<Found> in = InFolder(all, e.path);
    ASSERT_FALSE(in.empty()) << e.path;
    std::size_t messages = 0;
    for (const Found& f : in) messages += f.message->kind != tabrix::MessageKind::kFragment;
    EXPECT_EQ(messages, e.folder->expected.size()) << e.path;
    EXPECT_EQ(in[0].folder->origin.deleted, e.deleted) << e.path;
    EXPECT_EQ(in[0].folder->origin.partition_offset, kMiB) << e.path;
    EXPECT_TRUE(in[0].folder->origin.inode.has_value()) << e.path;
  }
  EXPECT_EQ(
      InFolder(all, "$Recycle.Bin/S-1-5-21-1004/$RAB12CD.bak")[0].folder->origin.original_path,
      std::optional<std::string>("C:\\Users\\ana\\Mail\\Inbox.bak"));
  for (const Found& f : all) EXPECT_FALSE(f.folder->origin.carved) << "carved: " << f.sha256;
}

}  // namespace
}  // namespace image_test
