// Disks whose partition table is gone (zeroed MBR, zeroed GPT): the file
// systems are found where their boot sectors lie, or where the copies of
// them lie when the boot sector is gone too, and read as partitions; a
// disk image kept as a file inside one is not a partition of this disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>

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
  if (c.mib >= 16) {
    // The same image's bytes in the volume's free space, at a 1 MiB
    // boundary the search tries: inside a volume found, not this disk's.
    Poke(disk, (c.at + 8 * kMiB) / kMiB * kMiB, ReadFile(inner));
  }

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

namespace image_test {
namespace {

// NTFS behind a GPT whose both copies (and the protective MBR) are zeroed;
// files put in with ntfscp (no mount needed). With its boot sector zeroed
// too, the copy in the volume's last sector stands in.
TEST(LostTableNtfs, NtfsBehindAZeroedGptComesBackWhole) {
  const std::string missing = Missing({"mkntfs", "ntfscp"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (ntfs-3g)";
  for (bool boot_gone : {false, true}) {
    SCOPED_TRACE(boot_gone ? "boot sector gone" : "boot sector intact");
    TempDir dir;
    const Forged inbox = ForgeDbx(51, 14, 3), old = ForgeMbx(52, 4);
    const std::string part = dir / "ntfs.img";
    MustRun("truncate -s 12M " + Quote(part) + " && mkntfs -F -Q -q -c 4096 " + Quote(part));
    WriteFile(dir / "Inbox.dbx", inbox.bytes);
    WriteFile(dir / "Old.mbx", old.bytes);
    MustRun("ntfscp -q " + Quote(part) + " " + Quote(dir / "Inbox.dbx") +
            " Inbox.dbx && ntfscp -q " + Quote(part) + " " + Quote(dir / "Old.mbx") + " Old.mbx");
    std::string bytes = ReadFile(part);
    if (boot_gone) ZeroSector(bytes, 0);
    const std::string disk = dir / "disk.img";
    WriteFile(disk, Disk(bytes, kMiB, kMiB));

    tabrix::Result<Image> image = Image::Open(disk);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok()) << report.status().words();
    ExpectEachOnce(*image, *report, {&inbox, &old}, disk);
    const std::vector<State> states = {{"live .dbx", &inbox}, {"live .mbx", &old}};
    PrintTable(boot_gone ? "lost table/ntfs_boot_gone" : "lost table/ntfs_behind_zeroed_gpt",
               states, Measure(*image, *report, states, disk));
    ASSERT_EQ(report->partitions.size(), 1u) << Notes(*report);
    EXPECT_EQ(report->partitions[0].offset, kMiB);
    EXPECT_EQ(report->partitions[0].length, 12 * kMiB);
    EXPECT_FALSE(report->partitions[0].file_system.empty()) << Notes(*report);
    EXPECT_TRUE(HasNote(*report, boot_gone ? "the copy of an NTFS boot sector at byte " +
                                                 std::to_string(13 * kMiB - 512)
                                           : "an NTFS boot sector at byte 1048576"))
        << Notes(*report);
    const std::vector<Found> found = InFolder(Messages(*image, *report), "Inbox.dbx");
    ASSERT_FALSE(found.empty());
    EXPECT_FALSE(found[0].folder->origin.carved);
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// An extended partition's table: its logical partition `start` sectors
// on, and the next table `link` sectors from the chain's first (0: none).
std::string Ebr(std::uint32_t start, std::uint32_t count, std::uint32_t link,
                std::uint32_t link_count) {
  std::string b(512, '\0');
  b[446 + 4] = 0x06;
  Put32(b, 446 + 8, start);
  Put32(b, 446 + 12, count);
  if (link != 0) {
    b[462 + 4] = 0x05;
    Put32(b, 462 + 8, link);
    Put32(b, 462 + 12, link_count);
  }
  b[510] = 0x55;
  b[511] = static_cast<char>(0xAA);
  return b;
}

// The MBR gone, the extended partition's chain of tables left: each
// logical partition is found by the table that names it, the second table
// where the first one's link leads (a place nothing else would look).
TEST(LostTableChain, LogicalPartitionsFoundByTheirExtendedTables) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  TempDir dir;
  const Forged one = ForgeDbx(61, 8), two = ForgeDbx(62, 9);
  constexpr std::uint32_t kFirst = 2048, kLink = 17005, kSize = 16384;
  std::string disk(std::uint64_t{36100} * 512, '\0');
  const Forged* folders[] = {&one, &two};
  for (int i = 0; i < 2; ++i) {
    const std::string fs = dir / ("l" + std::to_string(i) + ".img");
    MustRun("mkfs.vfat -F 16 -s 2 -S 512 -C " + Quote(fs) + " " + std::to_string(kSize / 2) +
            " >/dev/null");
    WriteFile(dir / "f.dbx", folders[i]->bytes);
    FatCopy(fs, dir / "f.dbx", "Folder.dbx");
    const std::uint64_t table = kFirst + (i == 0 ? 0 : kLink);
    disk.replace(table * 512, 512, Ebr(63, kSize, i == 0 ? kLink : 0, kSize + 63));
    disk.replace((table + 63) * 512, std::uint64_t{kSize} * 512, ReadFile(fs));
  }
  const std::string path = dir / "disk.img";
  WriteFile(path, disk);

  tabrix::Result<Image> image = Image::Open(path);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  ExpectEachOnce(*image, *report, {&one, &two}, path);
  ASSERT_EQ(report->partitions.size(), 2u) << Notes(*report);
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t table = kFirst + (i == 0 ? 0 : kLink);
    EXPECT_EQ(report->partitions[i].offset, (table + 63) * 512);
    EXPECT_TRUE(HasNote(
        *report, "an extended partition's table at byte " + std::to_string(table * 512) + " names"))
        << Notes(*report);
  }
  for (const Found& f : Messages(*image, *report)) EXPECT_FALSE(f.folder->origin.carved);
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// The first disk-table row over seeds: the table zeroed, the file system
// where the seed puts it, clusters from 512 bytes to 64 KiB, the live
// folders in pieces wherever first-fit puts them between fillers. Each row:
// expected, byte-exact, wrong (bytes of no written message, unmarked),
// marked but true, marked (unreadable, cut, rejoined, unproven), missing.
TEST(LostTableSeeds, TableZeroedEverySeedComesBackExact) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  // TABRIX_SEEDS=N runs seeds 1 … N (3 in CI).
  const char* n = std::getenv("TABRIX_SEEDS");
  const std::uint64_t seeds = n != nullptr ? std::strtoull(n, nullptr, 10) : 3;
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937_64 rng(seed * 7919);
    const std::uint64_t cluster = std::uint64_t{512} << ((seed * 3 + rng() % 2) % 8);
    const std::uint64_t places[] = {kMiB, 63 * 512, (255 * 63 + 63) * 512};
    const std::uint64_t at = places[seed % 3];
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster) +
                 ", at byte " + std::to_string(at));
    TempDir dir;
    const Forged inbox = ForgeDbx(100 + seed, 24, 3), old = ForgeMbx(200 + seed, 6),
                 gone = ForgeDbx(300 + seed, 6, 1);
    const std::string fs = dir / "fs.img";
    const char* fat = cluster <= 4096 ? "-F 16" : "-F 12";
    MustRun(std::string("mkfs.vfat ") + fat + " -s " + std::to_string(cluster / 512) +
            " -S 512 -C " + Quote(fs) + " " + std::to_string(24 * 1024) + " >/dev/null");
    WriteFile(dir / "Gone.dbx", gone.bytes);
    FatCopy(fs, dir / "Gone.dbx", "Gone.dbx");
    // Fillers of 1 to 6 clusters, every other one deleted: the folders
    // written after go into the holes, in pieces.
    for (int i = 0; i < 16; ++i) {
      const std::string name = "fill" + std::to_string(i);
      WriteFile(dir / name, std::string((1 + rng() % 6) * cluster - rng() % 100, 'f'));
      FatCopy(fs, dir / name, name);
    }
    for (int i = 0; i < 16; i += 2) FatDelete(fs, "fill" + std::to_string(i));
    WriteFile(dir / "Inbox.dbx", inbox.bytes);
    FatCopy(fs, dir / "Inbox.dbx", "Inbox.dbx");
    for (int i = 1; i < 16; i += 4) FatDelete(fs, "fill" + std::to_string(i));
    WriteFile(dir / "Old.mbx", old.bytes);
    FatCopy(fs, dir / "Old.mbx", "Old.mbx");
    FatDelete(fs, "Gone.dbx");
    const std::string disk = dir / "disk.img";
    WriteFile(disk, Disk(ReadFile(fs), at, kMiB));

    tabrix::Result<Image> image = Image::Open(disk);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok()) << report.status().words();
    const Row row = CountRow(*image, *report, {&inbox, &old, &gone});
    PrintRow("lost table, seed " + std::to_string(seed) + ", " + std::to_string(cluster) +
                 "-byte clusters, at byte " + std::to_string(at),
             row);
    EXPECT_EQ(row.wrong, 0u);
    EXPECT_EQ(row.marked_true, 0u);  // an intact disk: nothing to mark
    EXPECT_EQ(row.missing, 0u);
    ASSERT_EQ(report->partitions.size(), 1u);
    EXPECT_EQ(report->partitions[0].offset, at);
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// ext4 with no table before it, filled by mke2fs from a directory: found by
// its superblock 1024 bytes past its start.
TEST(LostTableExt, Ext4FoundByItsSuperblock) {
  const std::string missing = Missing({"mke2fs"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (e2fsprogs)";
  TempDir dir;
  const Forged inbox = ForgeDbx(81, 12, 2), old = ForgeMbx(82, 4);
  MustRun("mkdir -p " + Quote(dir / "root/Mail"));
  WriteFile(dir / "root/Mail/Inbox.dbx", inbox.bytes);
  WriteFile(dir / "root/Mail/Old.mbx", old.bytes);
  const std::string fs = dir / "ext4.img";
  MustRun("mke2fs -q -F -t ext4 -b 1024 -d " + Quote(dir / "root") + " " + Quote(fs) +
          " 16M >/dev/null 2>&1");
  const std::string disk = dir / "disk.img";
  WriteFile(disk, Disk(ReadFile(fs), 2 * kMiB, kMiB));

  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  ExpectEachOnce(*image, *report, {&inbox, &old}, disk);
  ASSERT_EQ(report->partitions.size(), 1u) << Notes(*report);
  EXPECT_EQ(report->partitions[0].offset, 2 * kMiB);
  EXPECT_EQ(report->partitions[0].length, 16 * kMiB);
  EXPECT_TRUE(HasNote(*report, "an ext2/3/4 superblock at byte " + std::to_string(2 * kMiB + 1024) +
                                   " (a 1 MiB boundary)"))
      << Notes(*report);
  const std::vector<Found> found = InFolder(Messages(*image, *report), "Mail/Inbox.dbx");
  ASSERT_FALSE(found.empty());
  EXPECT_FALSE(found[0].folder->origin.carved);
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// The gaps row over seeds: a folder written in pieces between fillers, then
// deleted, the fillers around it freed, on even seeds its first clusters
// reused by a new file; the folder comes back by carving. Nothing wrong:
// what is overwritten is missing, what is not proven is marked.

std::string Random(std::uint64_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(r());
  return out;
}

// Each expected message that did not come back whole, held against the
// disk: missing only where some byte of its blocks (headers and text) is no
// longer the folder's there. One whose bytes are all there may still come
// back marked (unproven, cut): where the piece that holds its last bytes
// has nothing of its own left to place it (the block behind it gone), the
// medium does not prove them.
struct Gone {
  std::size_t checked = 0;  // missing messages whose bytes the disk lost
  std::size_t marked = 0;   // whose bytes are there, back with their marks
  // Whose bytes are there but whose first block's header a piece boundary
  // cuts: carving looks for headers inside the space it carves, and this
  // one runs on into the next piece.
  std::size_t head_split = 0;
  std::vector<std::string> intact;  // whose bytes are there, not back at all
};

Gone CheckMissing(const Image& image, const Forged& folder, const std::vector<Found>& found,
                  const std::string& disk,
                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& extents) {
  std::multiset<std::string> back;
  // What came back, with its marks.
  std::vector<std::pair<std::string, std::vector<tabrix::Damage>>> marked;
  for (const Found& f : found) {
    back.insert(f.sha256);
    if (f.message->kind == tabrix::MessageKind::kFragment) continue;
    tabrix::Result<std::vector<unsigned char>> got = tabrix_image::ReadMessage(image, *f.message);
    if (got.ok()) {
      marked.emplace_back(std::string(got->begin(), got->end()),
                          tabrix_image::MessageDamage(image, *f.message));
    }
  }
  const std::string bytes = ReadFile(disk);
  Gone out;
  for (const forge::Recovered& r : folder.manifest.messages) {
    if (!r.openable || r.origin_message == 0 || r.origin_part != 0) continue;
    if (back.count(r.sha256) != 0) continue;
    bool lost = false;
    for (const forge::Segment& seg : r.segments) {
      for (std::uint64_t at = seg.offset >= 16 ? seg.offset - 16 : 0;
           at < std::uint64_t{seg.offset} + seg.length && !lost; ++at) {
        const std::uint64_t there = MediaOffset(extents, at);
        lost = there >= bytes.size() || bytes[there] != folder.bytes[at];
      }
    }
    const std::vector<std::string> text = {forge::expected_bytes(r, folder.bytes)};
    const bool with_marks = std::any_of(marked.begin(), marked.end(), [&](const auto& m) {
      return !m.second.empty() && TrueOutsideMarks(m.first, m.second, text);
    });
    const bool split = r.offset >= 16 &&
                       MediaOffset(extents, r.offset) + 15 != MediaOffset(extents, r.offset + 15);
    if (lost) {
      ++out.checked;
    } else if (with_marks) {
      ++out.marked;
    } else if (split) {
      ++out.head_split;
    } else {
      out.intact.push_back("message " + std::to_string(r.origin_message) + " (file offset " +
                           std::to_string(r.offset) + ", disk offset " +
                           std::to_string(MediaOffset(extents, r.offset)) + ", " +
                           std::to_string(r.length) + " bytes)");
    }
  }
  return out;
}

// The gap rows' checks on one disk: nothing wrong, each cut message cut
// where its piece may end (clusters from `data`), what is missing
// overwritten.
void JudgeGapDisk(const std::string& label, std::uint64_t seed, std::uint64_t cluster,
                  const std::string& disk, std::uint64_t data, const Forged& gone,
                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& extents) {
  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  const Row row = CountRow(*image, *report, {&gone});
  const std::vector<Found> found = Messages(*image, *report);
  // Where each cut message stops: where the true message's text runs on
  // inside a block, at a cluster boundary (its piece may end there, and no
  // join was proven); else at the end of a block's text, whose next block
  // is lost.
  std::vector<const forge::Recovered*> truth;
  std::vector<std::string> texts;
  for (const forge::Recovered& r : gone.manifest.messages) {
    if (!r.openable || r.origin_message == 0 || r.origin_part != 0) continue;
    truth.push_back(&r);
    texts.push_back(forge::expected_bytes(r, gone.bytes));
  }
  std::size_t cuts = 0, at_boundary = 0, at_block_end = 0;
  for (const Found& f : found) {
    bool cut = false;
    for (const tabrix::Damage& d : f.message->walk_damage)
      cut = cut || d.cause == tabrix::DamageCause::kCut;
    if (!cut || f.message->kind == tabrix::MessageKind::kFragment) continue;
    ++cuts;
    tabrix::Result<std::vector<unsigned char>> got = tabrix_image::ReadMessage(*image, *f.message);
    ASSERT_TRUE(got.ok());
    const std::string text(got->begin(), got->end());
    const std::vector<tabrix::Damage> marks = tabrix_image::MessageDamage(*image, *f.message);
    for (std::size_t t = 0; t < texts.size(); ++t) {
      if (!TrueOutsideMarks(text, marks, {texts[t]})) continue;
      // The file offset of the first byte the cut leaves out.
      std::uint64_t left = text.size(), file = 0;
      bool block_end = false;
      for (const forge::Segment& g : truth[t]->segments) {
        if (left == 0) {
          block_end = true;
          break;
        }
        if (left < g.length) {
          file = g.offset + left;
          break;
        }
        left -= g.length;
      }
      if (block_end) {
        ++at_block_end;
      } else if ((MediaOffset(extents, file) - data) % cluster == 0) {
        ++at_boundary;
      } else {
        ADD_FAILURE() << "message " << f.message->index << " is cut inside a block, at byte "
                      << text.size() << " of its text, not at a cluster boundary";
      }
      break;
    }
  }
  const Gone missing = CheckMissing(*image, gone, found, disk, extents);
  PrintRow(
      label + ", seed " + std::to_string(seed) + ", " + std::to_string(cluster) + "-byte clusters",
      row);
  std::printf(
      "table: %s, seed %llu | cut %zu (at a cluster boundary %zu, at a block's end %zu) "
      "| missing: overwritten %zu, on the disk but back marked %zu, on the disk, its first "
      "header split by a piece boundary %zu, on the disk and not back %zu\n",
      label.c_str(), static_cast<unsigned long long>(seed), cuts, at_boundary, at_block_end,
      missing.checked, missing.marked, missing.head_split, missing.intact.size());
  EXPECT_EQ(row.wrong, 0u);
  for (const std::string& m : missing.intact)
    ADD_FAILURE() << m << ": intact on the disk, not back";
}

// A deleted folder in first-fit pieces between fillers, the fillers around
// it freed, on even seeds a new file over its first clusters; carved back.
// Nothing wrong, each cut at a cluster boundary (where the piece may end,
// not in the neighbour's bytes behind it), and what is missing is what the
// new file overwrote.
void GapRow(std::uint64_t seed, std::uint64_t cluster, const std::string& label) {
  std::mt19937_64 rng(seed * 104729);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster));
  TempDir dir;
  const Forged gone = ForgeDbx(400 + seed, 30);
  const std::string fs = dir / "fs.img";
  const char* fat = cluster <= 4096 ? "-F 16" : "-F 12";
  MustRun(std::string("mkfs.vfat ") + fat + " -s " + std::to_string(cluster / 512) + " -S 512 -C " +
          Quote(fs) + " " + std::to_string(24 * 1024) + " >/dev/null");
  for (int i = 0; i < 24; ++i) {
    const std::string name = "fill" + std::to_string(i);
    WriteFile(dir / name, std::string((1 + rng() % 4) * cluster, static_cast<char>('a' + i)));
    FatCopy(fs, dir / name, name);
  }
  for (int i = 0; i < 24; i += 2) FatDelete(fs, "fill" + std::to_string(i));
  WriteFile(dir / "Gone.dbx", gone.bytes);
  FatCopy(fs, dir / "Gone.dbx", "Gone.dbx");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents = FatExtents(fs, "Gone.dbx");
  for (auto& e : extents) e.first += kMiB;
  FatDelete(fs, "Gone.dbx");
  // Some fillers between its pieces freed; new files of other bytes
  // written into the first free clusters, over some of its pieces.
  for (int i = 1; i < 24; i += 2) {
    if (rng() % 2 == 0) FatDelete(fs, "fill" + std::to_string(i));
  }
  if (seed % 2 == 0) {
    // Past the folder's header and index (its first 60 KiB or so), into
    // its messages.
    WriteFile(dir / "new", Random(96 * 1024 + (rng() % 4) * cluster, static_cast<unsigned>(seed)));
    FatCopy(fs, dir / "new", "new");
  }
  const FatGeometry g = GeometryOf(fs);
  const std::string disk = dir / "disk.img";
  WriteFile(disk, Disk(ReadFile(fs), kMiB, kMiB));
  JudgeGapDisk(label, seed, cluster, disk, kMiB + g.data, gone, extents);
}

TEST(GapSeeds, DeletedFolderBetweenFreedOrReusedGaps) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel", "mshowfat"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  for (std::uint64_t seed = 1; seed <= SeedCount(); ++seed) {
    GapRow(seed, std::uint64_t{512} << (seed * 5 % 8), "gaps");
  }
}

// 512-byte clusters, so that every block is cut by a cluster boundary, on
// FAT32: the next free cluster hint set past the middle of the fillers'
// holes and the space behind them taken, so that the folder fills the later
// holes first and goes on in the earlier ones; deleted, the fillers freed
// at random, and a new file written from the start, over the folder's later
// pieces. The messages cut so are cut at the piece boundary, the bytes
// behind it (a freed filler's, or the new file's) no part of them.
TEST(GapSeeds, SmallClustersCutAtThePieceBoundary) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel", "mshowfat"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  constexpr std::uint64_t kCluster = 512;
  for (std::uint64_t seed = 1; seed <= SeedCount(); ++seed) {
    std::mt19937_64 rng(seed * 1299709);
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir dir;
    const Forged gone = ForgeDbx(450 + seed, 30);
    const std::string fs = dir / "fs.img";
    // mtools reads FAT32 only with 65525 clusters or more.
    MustRun("mkfs.vfat -F 32 -s 1 -S 512 -C " + Quote(fs) + " 36864 >/dev/null");
    std::vector<std::uint64_t> sizes;
    for (int i = 0; i < 32; ++i) {
      const std::string name = "fill" + std::to_string(i);
      // The holes (the even ones, deleted) larger than the live fillers.
      sizes.push_back((i % 2 == 0 ? 16 + rng() % 48 : 4 + rng() % 24) * kCluster);
      WriteFile(dir / name, std::string(sizes.back(), static_cast<char>('a' + i % 26)));
      FatCopy(fs, dir / name, name);
    }
    // The space behind the fillers taken.
    MustRun("mdir -i " + Quote(fs) + " ::/ | grep 'bytes free' > " + Quote(dir / "free"));
    std::string free = ReadFile(dir / "free");
    free.erase(std::remove(free.begin(), free.end(), ' '), free.end());
    const std::uint64_t rest = std::stoull(free) - 8 * kCluster;
    MustRun("truncate -s " + std::to_string(rest) + " " + Quote(dir / "rest"));
    FatCopy(fs, dir / "rest", "rest");
    for (int i = 0; i < 32; i += 2) FatDelete(fs, "fill" + std::to_string(i));
    // The hint at the middle hole's first cluster.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> middle = FatExtents(fs, "fill15");
    ASSERT_FALSE(middle.empty());
    const FatGeometry g = GeometryOf(fs);
    const std::uint64_t hint = (middle.front().first - g.data) / kCluster + 2;
    const std::string boot = ReadFile(fs).substr(0, 512);
    const std::uint64_t info =
        (static_cast<unsigned char>(boot[48]) | static_cast<unsigned char>(boot[49]) << 8) * 512;
    std::string le(4, '\0');
    for (int i = 0; i < 4; ++i) le[i] = static_cast<char>(hint >> (8 * i));
    Poke(fs, info + 492, le);
    WriteFile(dir / "Gone.dbx", gone.bytes);
    FatCopy(fs, dir / "Gone.dbx", "Gone.dbx");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents = FatExtents(fs, "Gone.dbx");
    ASSERT_GT(extents.size(), 2u);
    FatDelete(fs, "Gone.dbx");
    for (int i = 1; i < 32; i += 2) {
      if (rng() % 2 == 0) FatDelete(fs, "fill" + std::to_string(i));
    }
    // From the first cluster on, over the folder's later pieces.
    Poke(fs, info + 492, std::string("\x02\0\0\0", 4));
    WriteFile(dir / "new", Random((8 + rng() % 24) * kCluster, static_cast<unsigned>(seed)));
    FatCopy(fs, dir / "new", "new");
    for (auto& e : extents) e.first += kMiB;
    const std::string disk = dir / "disk.img";
    WriteFile(disk, Disk(ReadFile(fs), kMiB, kMiB));
    JudgeGapDisk("gaps, small clusters", seed, kCluster, disk, kMiB + g.data, gone, extents);
  }
}

}  // namespace
}  // namespace image_test
