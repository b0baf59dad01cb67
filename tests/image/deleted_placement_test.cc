// A deleted FAT file's clusters after the first are a guess: its chain in
// the FAT is cleared, and the file system takes the clusters that follow the
// first that are free. A folder written into the holes between files that
// were deleted after it lies elsewhere;
// what the guess gives is kept only where the chains found in it say they
// lie there, and the rest of the folder comes back by carving, under the
// entry whose first piece its pieces continue.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kCluster = 512, kHole = 32 * kCluster;

// The folder's bytes up to the end of its third message, in whole
// clusters: the first hole, which the file system's guess gets right.
std::uint64_t FirstPiece(const Forged& f) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // first byte, end
  for (const forge::Recovered& m : f.manifest.messages) {
    if (!m.openable || m.origin_message == 0 || m.origin_part != 0 || m.segments.empty()) continue;
    std::uint64_t end = 0;
    for (const forge::Segment& s : m.segments)
      end = std::max<std::uint64_t>(end, s.offset + s.length);
    spans.emplace_back(m.segments.front().offset, end);
  }
  std::sort(spans.begin(), spans.end());
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < 3 && i < spans.size(); ++i) end = std::max(end, spans[i].second);
  return (end + kCluster - 1) / kCluster * kCluster;
}

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(r());
  return out;
}

std::uint32_t Le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

TEST(FatDeletedPlacement, ClustersTheGuessMisplacesAreLeftToCarving) {
  if (!Missing({"mkfs.vfat", "mcopy", "mdel", "mshowfat"}).empty()) {
    GTEST_SKIP() << "dosfstools and mtools are not installed";
  }
  TempDir dir;
  const std::string raw = dir / "holes.img";
  MakeFat32(raw, 40);
  const Forged folder = ForgeDbx(51, 12);
  const std::uint64_t first_piece = FirstPiece(folder);
  ASSERT_LT(first_piece, folder.bytes.size() - 4 * kHole);
  // Live files of random bytes, every other one deleted: holes between
  // them, the first as large as the folder's first piece.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i);
    WriteFile(dir / name, Random(i == 1 ? first_piece : kHole, 100 + i));
    FatCopy(raw, dir / name, name);
  }
  for (int i : {1, 3, 5}) FatDelete(raw, "f" + std::to_string(i));
  // The next file fills the holes from the start, as a file system that
  // looks for free clusters from the first does (mtools otherwise goes on
  // behind the last file it wrote): FSInfo's hint of the next free
  // cluster set to the first.
  const std::string boot = ReadFile(raw).substr(0, 512);
  Poke(raw, std::uint64_t{Le16(boot, 48)} * 512 + 492, std::string("\x02\0\0\0", 4));
  WriteFile(dir / "Frag.dbx", folder.bytes);
  FatCopy(raw, dir / "Frag.dbx", "Frag.dbx");
  const std::uint64_t first = FatFirstByte(raw, "Frag.dbx");
  ASSERT_NE(first, 0u);
  MustRun("mshowfat -i " + Quote(raw) + " ::/Frag.dbx > " + Quote(dir / "runs.txt"));
  const std::string runs = ReadFile(dir / "runs.txt");
  ASSERT_GT(std::count(runs.begin(), runs.end(), '<'), 2) << "not in pieces: " << runs;
  FatDelete(raw, "Frag.dbx");
  // The files between its pieces deleted too: the clusters the guess takes
  // after the first piece hold their random bytes.
  for (int i : {2, 4, 6}) FatDelete(raw, "f" + std::to_string(i));

  tabrix::Result<Image> image = Image::Open(raw);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  // Every message once and byte for byte: none read from the live files'
  // clusters that the guess puts in its place.
  ExpectEachOnce(*image, *report, {&folder}, raw);

  const std::vector<Found> all = Messages(*image, *report);
  // A deleted entry's name is not to be trusted (its slot may be taken
  // again): the folder found through the file system is the one not carved.
  std::vector<Found> entry;
  std::size_t carved = 0, carved_into_entry = 0;
  for (const Found& f : all) {
    if (f.message->kind == tabrix::MessageKind::kFragment) continue;
    if (f.message->carved) {
      ++carved;
      carved_into_entry += !f.folder->origin.carved;
    } else {
      entry.push_back(f);
    }
  }
  // Through the directory entry only what lies in the first piece, where
  // the guess is right; the rest by carving, and given to the entry: its
  // pieces continue the entry's own.
  ASSERT_FALSE(entry.empty());
  EXPECT_TRUE(entry[0].folder->origin.deleted);
  EXPECT_EQ(carved_into_entry, carved);
  for (const Found& f : entry) {
    for (const tabrix_image::ImageRange& r : f.message->ranges) {
      ASSERT_TRUE(r.offset.has_value());
      EXPECT_GE(*r.offset, first) << "message " << f.message->index;
      EXPECT_LE(*r.offset + r.length, first + first_piece) << "message " << f.message->index;
    }
  }
  EXPECT_GT(carved, 0u);
  EXPECT_EQ(entry.size() + carved, folder.expected.size());
}

}  // namespace
}  // namespace image_test
