// A carved folder's pieces told as one folder where a joined chain runs
// across them; folders no join connects stay apart.
#include "carve_groups.h"

#include <gtest/gtest.h>

#include <random>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::CarvedGroup;
using tabrix_image::ImageMessage;

// Groups keyed by `at`, each with messages of the given sizes (the size
// names a message here).
std::map<std::uint64_t, CarvedGroup> Groups(
    const std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>& spec) {
  std::map<std::uint64_t, CarvedGroup> out;
  for (const auto& [at, sizes] : spec) {
    CarvedGroup& g = out[at];
    for (std::uint64_t size : sizes) {
      ImageMessage m;
      m.size = size;
      g.messages.push_back(m);
    }
  }
  return out;
}

TEST(CarvedGroups, PiecesAJoinedChainRunsAcrossAreOneFolder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> groups;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> joined;
    // Each folder: its `at` and its messages in order.
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> want;
  } cases[] = {
      {"no join: every piece its own",
       {{0x100, {1}}, {0x900, {2}}},
       {},
       {{0x100, {1}}, {0x900, {2}}}},
      {"a chain of joins, one folder at its earliest piece",
       {{0x100, {1}}, {0x500, {2, 3}}, {0x900, {4}}},
       {{0x900, 0x500}, {0x100, 0x900}},
       {{0x100, {1, 2, 3, 4}}}},
      {"two folders, each joined in itself",
       {{0x100, {1}}, {0x300, {2}}, {0x500, {3}}, {0x700, {4}}},
       {{0x100, 0x500}, {0x300, 0x700}},
       {{0x100, {1, 3}}, {0x300, {2, 4}}}},
      {"a join into a piece that gave no message of its own",
       {{0x100, {1}}, {0x900, {2}}},
       {{0x100, 0x400}},
       {{0x100, {1}}, {0x900, {2}}}},
  };
  for (const Case& c : cases) {
    const std::vector<CarvedGroup> got =
        tabrix_image::MergeJoinedGroups(Groups(c.groups), {}, c.joined, {});
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> seen;
    for (const CarvedGroup& g : got) {
      std::vector<std::uint64_t> sizes;
      for (const ImageMessage& m : g.messages) sizes.push_back(m.size);
      seen.emplace_back(g.at, sizes);
    }
    EXPECT_EQ(seen, c.want) << c.what;
  }
}

TEST(CarvedGroups, PiecesPlacedOneBehindTheOtherAreOneFolderWhereOnlyOneFits) {
  // Pieces at 0x100 and 0x900 of one file system of 512-byte clusters; the
  // first's last block at file offset 0x4FF0, so the next would begin at
  // 0x5200 (528 bytes on), behind the cluster boundary at 0x5000.
  using tabrix_image::PieceSpan;
  const std::vector<tabrix_image::CarveInput::ClusterArea> fat = {{0, 1 << 30, 512}};
  const auto span = [](std::uint64_t first, std::uint64_t last, std::uint64_t pos) {
    PieceSpan s;
    s.Add(first, pos);
    s.Add(last, pos);
    return s;
  };
  struct Case {
    const char* what;
    std::map<std::uint64_t, PieceSpan> spans;
    std::vector<tabrix_image::CarveInput::ClusterArea> clusters;
    std::size_t folders;
    std::uint64_t named = 0x100;  // the one folder's key
  } cases[] = {
      {"right behind it",
       {{0x100, span(0x2AD4, 0x4FF0, 0x5100)}, {0x900, span(0x5200, 0x7000, 0x5B00)}},
       fat,
       1},
      {"a gap between",
       {{0x100, span(0x2AD4, 0x4FF0, 0x5100)}, {0x900, span(0x5410, 0x7000, 0x5B00)}},
       fat,
       2},
      {"no cluster boundary between (4 KiB clusters)",
       {{0x100, span(0x2AD4, 0x4C00, 0x5100)}, {0x900, span(0x4E10, 0x7000, 0x5B00)}},
       {{0, 1 << 30, 4096}},
       2},
      {"two pieces could go on: neither is taken",
       {{0x100, span(0x2AD4, 0x4FF0, 0x5100)},
        {0x900, span(0x5200, 0x7000, 0x5B00)},
        {0xD00, span(0x5200, 0x6000, 0x9000)}},
       fat,
       3},
      // No file system: the file could have been cut at any sector
      // boundary, so each piece lies a whole number of sectors from where
      // its byte 0 would.
      {"no file system, a piece not at a sector boundary",
       {{0x100, span(0x2AD4, 0x4FF0, 0x5100)}, {0x900, span(0x5200, 0x7000, 0x5B00)}},
       {},
       2},
      {"no file system, right behind it at a sector boundary",
       {{0x200, span(0x2AD4, 0x4FF0, 0x5200)}, {0x800, span(0x5200, 0x7000, 0x7800)}},
       {},
       1,
       0x200},
      {"a file system of unknown cluster size",
       {{0x200, span(0x2AD4, 0x4FF0, 0x5200)}, {0x800, span(0x5200, 0x7000, 0x7800)}},
       {{0, 1 << 30, 0}},
       1,
       0x200},
      {"no file system, named by the piece that holds the lower offsets",
       {{0x200, span(0x5200, 0x7000, 0x7200)}, {0x800, span(0x2AD4, 0x4FF0, 0x5800)}},
       {},
       1,
       0x800},
      // The second folder's first block lies right behind the first's last
      // on the disk, but its own offsets start the folder anew.
      {"no file system, side by side on the disk, own offsets that disagree",
       {{0x200, span(0x2AD4, 0x4FF0, 0x5200)}, {0x5400, span(0x2AD4, 0x3000, 0x8400)}},
       {},
       2},
      {"no file system, a gap between",
       {{0x200, span(0x2AD4, 0x4FF0, 0x5200)}, {0x800, span(0x5410, 0x7000, 0x7800)}},
       {},
       2},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> spec;
    std::uint64_t size = 1;
    for (const auto& [at, s] : c.spans) spec.push_back({at, {size++}});
    const std::vector<CarvedGroup> got =
        tabrix_image::MergeJoinedGroups(Groups(spec), c.spans, {}, c.clusters);
    EXPECT_EQ(got.size(), c.folders) << c.what;
    EXPECT_EQ(got[0].at, c.folders == 1 ? c.named : c.spans.begin()->first) << c.what;
    if (c.folders == 1) {
      EXPECT_EQ(got[0].messages.size(), c.spans.size()) << c.what;
    }
  }
}

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(r());
  return out;
}

// A deleted folder written into the holes between other files, then all of
// them deleted: the disk holds it in many pieces, and the carving finds one
// folder of them, every message byte-exact.
TEST(CarvedGroups, AFolderInManyPiecesComesBackAsOneFolder) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  constexpr std::size_t kHole = 32 * 1024;
  TempDir dir;
  const std::string disk = dir / "fat32.img";
  MakeFat32(disk, 40);
  for (int i = 0; i < 24; ++i) {
    WriteFile(dir / "filler", Random(kHole, 200 + i));
    FatCopy(disk, dir / "filler", "F" + std::to_string(i) + ".BIN");
  }
  MustRun("free=$(mdir -i " + Quote(disk) +
          " ::/ | sed -n 's/^ *\\([0-9 ]*\\) bytes free$/\\1/p' | tr -d ' ')"
          " && head -c $((free - 4096)) /dev/zero > " +
          Quote(dir / "rest") + " && mcopy -i " + Quote(disk) + " " + Quote(dir / "rest") +
          " ::/REST.BIN");
  for (int i = 1; i < 24; i += 2) FatDelete(disk, "F" + std::to_string(i) + ".BIN");
  const Forged frag = ForgeDbx(43, 40, 0);
  WriteFile(dir / "Frag.dbx", frag.bytes);
  FatCopy(disk, dir / "Frag.dbx", "Frag.dbx");
  ASSERT_GT(frag.bytes.size(), 4 * kHole) << "the folder must span several holes";
  FatDelete(disk, "Frag.dbx");
  for (int i = 0; i < 24; i += 2) FatDelete(disk, "F" + std::to_string(i) + ".BIN");

  tabrix::Result<tabrix_image::Image> image = tabrix_image::Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  ExpectEachOnce(*image, *report, {&frag}, disk);
  std::size_t carved = 0;
  for (const tabrix_image::FoundFolder& f : report->folders) carved += f.origin.carved;
  EXPECT_EQ(carved, 1u) << "one folder of its pieces";
  EXPECT_GE(report->joins, 2u) << "the folder must lie in pieces its chains join";
}

// A folder in pieces on a disk with no file system to give a cluster size:
// cut at a sector boundary between two messages, where no chain runs across
// and only placement joins, and at one inside a message; its pieces laid
// out of order between other bytes, and another folder right behind the
// last piece. One carved folder of the three pieces, named by the one that
// holds its start, every message byte-exact; the other folder its own.
TEST(CarvedGroups, AFolderInPiecesWithNoFileSystemComesBackAsOneFolder) {
  const Forged frag = ForgeDbx(46, 60, 0);
  const Forged other = ForgeDbx(45, 12, 0);
  // Where the pieces meet: a message's first block at a sector boundary,
  // and before it a block inside a message (its chain runs across).
  std::uint64_t between = 0, through = 0;
  for (const forge::Recovered& m : frag.manifest.messages) {
    if (between == 0 && m.offset % 512 == 0) between = m.offset;
  }
  for (const forge::Recovered& m : frag.manifest.messages) {
    for (std::size_t i = 1; i < m.segments.size() && through == 0; ++i) {
      const std::uint64_t header = m.segments[i].offset - 16;
      if (header % 512 == 0 && header < between) through = header;
    }
  }
  ASSERT_NE(through, 0u) << "the folder must have such blocks";
  const std::uint64_t cuts[] = {0, through, between, frag.bytes.size()};
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::uint64_t placed[] = {3 * kMiB + 7 * 512, 5 * kMiB, 1 * kMiB};
  std::string disk = Random(8 * kMiB, 7);
  for (int i = 0; i < 3; ++i) {
    disk.replace(placed[i], cuts[i + 1] - cuts[i], frag.bytes, cuts[i], cuts[i + 1] - cuts[i]);
  }
  const std::uint64_t other_at = (placed[2] + frag.bytes.size() - between + 511) / 512 * 512;
  disk.replace(other_at, other.bytes.size(), other.bytes);
  TempDir dir;
  const std::string path = dir / "bare.img";
  WriteFile(path, disk);

  tabrix::Result<tabrix_image::Image> image = tabrix_image::Image::Open(path);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  // The message whose chain runs across the cut at `through` may lose its
  // block before the cut: with no cluster size, a piece may end at any
  // sector, and nothing proves that block's text past its header's sector
  // is the folder's, so it comes back zeros, marked. Nothing comes back
  // wrong, and every other message is exact.
  const Row row = CountRow(*image, *report, {&frag, &other});
  PrintRow("bare disk, a folder in three pieces", row);
  EXPECT_EQ(row.wrong, 0u);
  EXPECT_LE(row.marked, 1u);
  EXPECT_EQ(row.exact + row.marked, row.expected);
  std::map<std::uint64_t, std::size_t> folders;  // carved at, messages
  for (const tabrix_image::FoundFolder& f : report->folders) {
    EXPECT_TRUE(f.origin.carved);
    std::size_t messages = 0;
    for (const ImageMessage& m : f.messages) messages += m.kind != tabrix::MessageKind::kFragment;
    folders[f.origin.carved_at] = messages;
  }
  EXPECT_EQ(folders, (std::map<std::uint64_t, std::size_t>{{placed[0], frag.expected.size()},
                                                           {other_at, other.expected.size()}}));
}

}  // namespace
}  // namespace image_test
