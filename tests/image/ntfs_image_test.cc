// An NTFS partition behind an MBR, filled through ntfs-3g over FUSE: a live
// folder deep in a profile, a live and a deleted .mbx, a deleted folder
// (its MFT record keeps its runs), a compaction's .bak in a Vista recycle bin, and a folder
// under a name that says nothing. Each message once, from its file system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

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
  UnmountFuse(mnt);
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

// A folder written into the holes deleted fillers left, then deleted, and
// the other fillers deleted after it: the deleted fillers' records still
// name the clusters the folder now holds. The folder's blocks are never
// reported under a filler, whose content they are not (the folder's
// header says its file is longer than the filler's).
TEST_F(NtfsImage, AFoldersClustersAreNeverAFillersThatLayThereBefore) {
  TempDir dir;
  const std::string part = dir / "ntfs.img", mnt = dir / "mnt";
  MustRun("truncate -s 12M " + Quote(part) + " && mkntfs -F -Q -q -c 512 " + Quote(part) +
          " && mkdir " + Quote(mnt));
  const Forged folder = ForgeDbx(93, 20);
  ASSERT_LT(folder.bytes.size(), 10 * 16384u) << "the folder must fit the holes";
  WriteFile(dir / "Frag.dbx", folder.bytes);
  std::string script = "cd " + Quote(mnt);
  for (int i = 0; i < 24; ++i) {
    script += " && head -c 16384 /dev/urandom > F" + std::to_string(i) + ".BIN";
  }
  // The rest of the space taken but for a little, then every other filler
  // deleted: the folder goes into the holes.
  script +=
      " && sync && head -c $(( $(df -B1 --output=avail . | tail -1) - 16384 )) /dev/zero"
      " > REST.BIN";
  for (int i = 1; i < 24; i += 2) script += " ; rm F" + std::to_string(i) + ".BIN";
  script += " ; sync && cp " + Quote(dir / "Frag.dbx") + " Frag.dbx && sync && rm Frag.dbx";
  for (int i = 0; i < 24; i += 2) script += " && rm F" + std::to_string(i) + ".BIN";
  script += " && sync";
  ASSERT_EQ(image_test::Run("ntfs-3g " + Quote(part) + " " + Quote(mnt)), 0);
  const int filled = image_test::Run("sh -c " + Quote(script) + " 2>" + Quote(dir / "log"));
  if (filled != 0) std::printf("%s\n", ReadFile(dir / "log").c_str());
  UnmountFuse(mnt);
  ASSERT_EQ(filled, 0);
  const std::string disk = dir / "disk.img";
  WriteFile(disk, WithMbr(ReadFile(part), kMiB));
  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  std::size_t under_filler = 0, under_folder = 0, carved = 0;
  for (const tabrix_image::FoundFolder& f : report->folders) {
    const std::string path = f.origin.path.value_or("");
    std::printf("folder %s: %zu messages%s\n", path.empty() ? "(carved)" : path.c_str(),
                f.messages.size(), f.origin.deleted ? ", deleted" : "");
    if (path.find(".BIN") != std::string::npos) under_filler += f.messages.size();
    if (path.find("Frag.dbx") != std::string::npos) under_folder += f.messages.size();
    if (f.origin.carved) carved += f.messages.size();
  }
  EXPECT_EQ(under_filler, 0u);
  EXPECT_GT(under_folder + carved, 0u);
}

}  // namespace
}  // namespace image_test
