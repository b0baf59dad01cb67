// Carving where the file system cannot help: a deleted folder written in
// many pieces with the clusters between them freed too (the file system's
// guess of where it lay is wrong), and two folders whose blocks record the
// same own offsets in one free area (the trap for joins). Measured as the
// closing table counts: recovered byte-exact, joined, mis-joined (must be
// 0), left cut with candidates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "carve_scan.h"
#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::size_t kHole = 32 * 1024;

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(r());
  return out;
}

class Carving : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  }
};

TEST_F(Carving, DeletedFolderInManyPiecesWithTheGapsFreedComesBackWhole) {
  TempDir dir;
  const std::string disk = dir / "fat32.img";
  MakeFat32(disk, 40);
  // Fillers of 32 KiB, every other one deleted: the folder is written into
  // the holes. Then the folder and the fillers go.
  for (int i = 0; i < 24; ++i) {
    WriteFile(dir / "filler", Random(kHole, 100 + i));
    FatCopy(disk, dir / "filler", "F" + std::to_string(i) + ".BIN");
  }
  // The rest of the disk taken, so that the folder can go nowhere else.
  MustRun("free=$(mdir -i " + Quote(disk) +
          " ::/ | sed -n 's/^ *\\([0-9 ]*\\) bytes free$/\\1/p' | tr -d ' ')"
          " && head -c $((free - 4096)) /dev/zero > " +
          Quote(dir / "rest") + " && mcopy -i " + Quote(disk) + " " + Quote(dir / "rest") +
          " ::/REST.BIN");
  for (int i = 1; i < 24; i += 2) FatDelete(disk, "F" + std::to_string(i) + ".BIN");
  const Forged frag = ForgeDbx(41, 30, 3);
  WriteFile(dir / "Frag.dbx", frag.bytes);
  FatCopy(disk, dir / "Frag.dbx", "Frag.dbx");
  ASSERT_GT(frag.bytes.size(), 4 * kHole) << "the folder must span several holes";
  ASSERT_LT(frag.bytes.size(), 12 * kHole) << "the folder must fit the holes";
  FatDelete(disk, "Frag.dbx");
  for (int i = 0; i < 24; i += 2) FatDelete(disk, "F" + std::to_string(i) + ".BIN");

  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  ExpectEachOnce(*image, *report, {&frag}, disk);
  const std::vector<State> states = {{"deleted, in pieces, gaps freed", &frag}};
  const Table table = Measure(*image, *report, states, disk);
  PrintTable("fat32/raw", states, table);
  const Tally& t = table.total;
  EXPECT_EQ(t.exact, t.expected);
  EXPECT_GE(t.joined, 1u);
  EXPECT_EQ(t.misjoined, 0u);
}

// The folder written into holes between files that stay: each piece of it
// ends where a live file's clusters begin. Whatever carving cannot join, no
// carved message holds a byte of those files: a block read on past a
// piece's end gives zeros there, marked unproven; every byte of every
// carved message is the written message's or lies in a mark.
// The holes' sizes, so where the pieces end in the blocks, are drawn from
// printed seeds; seed 10 gave one message a live file's bytes before the
// bytes had to be proven.
TEST_F(Carving, NoCarvedByteIsALiveNeighboursWhereThePiecesEnd) {
  for (const unsigned seed : {1u, 2u, 10u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir dir;
    const std::string disk = dir / "fat32.img";
    MakeFat32(disk, 40);
    std::mt19937 draw(seed);
    for (int i = 0; i < 24; ++i) {
      const std::size_t size = 512 * (16 + draw() % 80);  // 8 to 48 KiB, in clusters
      WriteFile(dir / "filler", Random(size, 300 + i));
      FatCopy(disk, dir / "filler", "F" + std::to_string(i) + ".BIN");
    }
    MustRun("free=$(mdir -i " + Quote(disk) +
            " ::/ | sed -n 's/^ *\\([0-9 ]*\\) bytes free$/\\1/p' | tr -d ' ')"
            " && head -c $((free - 4096)) /dev/zero > " +
            Quote(dir / "rest") + " && mcopy -i " + Quote(disk) + " " + Quote(dir / "rest") +
            " ::/REST.BIN");
    for (int i = 1; i < 24; i += 2) FatDelete(disk, "F" + std::to_string(i) + ".BIN");
    std::vector<std::string> texts;
    for (std::uint32_t i = 1; i <= 30; ++i) {
      texts.push_back(
          forge::make_mail(71, i, forge::SizeClass::small, 1000000000 + i * 3600, false).text);
    }
    const Forged frag = ForgeGiven(72, texts);
    WriteFile(dir / "Frag.dbx", frag.bytes);
    FatCopy(disk, dir / "Frag.dbx", "Frag.dbx");
    FatDelete(disk, "Frag.dbx");

    tabrix::Result<Image> image = Image::Open(disk);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok());
    std::size_t found = 0, exact = 0, marked = 0, wrong = 0;
    for (const tabrix_image::FoundFolder& f : report->folders) {
      for (const tabrix_image::ImageMessage& m : f.messages) {
        if (m.kind == tabrix::MessageKind::kFragment) continue;
        tabrix::Result<std::vector<unsigned char>> bytes = tabrix_image::ReadMessage(*image, m);
        ASSERT_TRUE(bytes.ok());
        const std::string got(bytes->begin(), bytes->end());
        const std::string* text = nullptr;
        for (const std::string& t : texts) {
          if (got.compare(0, 64, t, 0, 64) == 0) text = &t;
        }
        if (text == nullptr) continue;
        ++found;
        if (got == *text) {
          ++exact;
          continue;
        }
        // Each byte unlike the written one lies in a mark.
        const std::vector<tabrix::Damage> marks = tabrix_image::MessageDamage(*image, m);
        bool unmarked = false;
        for (std::size_t i = 0; i < got.size() && !unmarked; ++i) {
          if (i < text->size() && got[i] == (*text)[i]) continue;
          bool in_mark = false;
          for (const tabrix::Damage& d : marks)
            in_mark |= d.position <= i && i < d.position + d.length;
          unmarked = !in_mark;
        }
        ++(unmarked ? wrong : marked);
      }
    }
    std::printf(
        "table: fat32/live gaps, seed %u | written %zu | found %zu | exact %zu | marked %zu | "
        "wrong %zu\n",
        seed, texts.size(), found, exact, marked, wrong);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(exact, texts.size() / 2);
  }
}

// A filler deleted, a folder written over its clusters and deleted too:
// both deleted entries name the same first cluster. The filler's entry is
// shorter than the folder its clusters now hold (the folder's header says
// how long its file is at least): no message is reported under it, and
// the folder's own entry has them all.
TEST_F(Carving, ClustersOfAFolderAreNeverAFillersItWasWrittenOver) {
  TempDir dir;
  const std::string disk = dir / "fat32.img";
  MakeFat32(disk, 40);
  FatMkdir(disk, "Mail");
  WriteFile(dir / "filler", Random(kHole, 500));
  FatCopy(disk, dir / "filler", "FILLER.BIN");
  WriteFile(dir / "filler", Random(8 * kHole, 501));
  FatCopy(disk, dir / "filler", "MORE.BIN");
  // The rest of the disk taken: the folder can only go where the fillers
  // were, from the first one's first cluster on.
  MustRun("free=$(mdir -i " + Quote(disk) +
          " ::/ | sed -n 's/^ *\\([0-9 ]*\\) bytes free$/\\1/p' | tr -d ' ')"
          " && head -c $free /dev/zero > " +
          Quote(dir / "rest") + " && mcopy -i " + Quote(disk) + " " + Quote(dir / "rest") +
          " ::/REST.BIN");
  const std::uint64_t filler_at = FatFirstByte(disk, "FILLER.BIN");
  FatDelete(disk, "FILLER.BIN");
  FatDelete(disk, "MORE.BIN");
  const Forged folder = ForgeDbx(91, 20);
  ASSERT_GT(folder.bytes.size(), 2 * kHole);
  ASSERT_LT(folder.bytes.size(), 9 * kHole);
  WriteFile(dir / "Old.dbx", folder.bytes);
  FatCopy(disk, dir / "Old.dbx", "Mail/Old.dbx");
  ASSERT_EQ(FatFirstByte(disk, "Mail/Old.dbx"), filler_at) << "written over the filler";
  FatDelete(disk, "Mail/Old.dbx");
  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  ExpectEachOnce(*image, *report, {&folder}, disk);
  std::size_t in_folder = 0;
  for (const tabrix_image::FoundFolder& f : report->folders) {
    const std::string path = f.origin.path.value_or("");
    EXPECT_EQ(path.find("FILLER"), std::string::npos)
        << path << " holds " << f.messages.size() << " messages";
    if (path.find("Old.dbx") != std::string::npos) in_folder += f.messages.size();
  }
  EXPECT_GT(in_folder, 0u);
}

TEST_F(Carving, FoldersSharingOwnOffsetsInOneFreeAreaAreNeverMisjoined) {
  TempDir dir;
  const std::string disk = dir / "fat32.img";
  MakeFat32(disk, 40);
  // The same messages with other letters in their bodies: the two folders
  // lay their blocks out alike, so the blocks record the same own offsets.
  std::vector<std::string> texts, others;
  for (std::uint32_t i = 1; i <= 24; ++i) {
    texts.push_back(
        forge::make_mail(51, i, forge::SizeClass::small, 1000000000 + i * 3600, false).text);
    std::string o = texts.back();
    for (std::size_t k = o.find("\r\n\r\n"); k != std::string::npos && k < o.size(); ++k) {
      char& c = o[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    }
    others.push_back(o);
  }
  const Forged a = ForgeGiven(61, texts), b = ForgeGiven(61, others);
  ASSERT_EQ(a.bytes.size(), b.bytes.size());
  // Three pieces each, cut at the same cluster boundaries, laid out
  // A3 B1 A1 B3 A2 B2 with random filler between.
  const std::size_t cut1 = 0x8000, cut2 = 0x10000;
  ASSERT_GT(a.bytes.size(), cut2);
  ASSERT_GT(b.bytes.size(), cut2);
  auto piece = [](const Forged& f, int k) {
    const std::size_t from = k == 0 ? 0 : k == 1 ? cut1 : cut2;
    const std::size_t to = k == 0 ? cut1 : k == 1 ? cut2 : f.bytes.size();
    return f.bytes.substr(from, to - from);
  };
  const std::pair<const Forged*, int> order[] = {{&a, 2}, {&b, 0}, {&a, 0},
                                                 {&b, 2}, {&a, 1}, {&b, 1}};
  std::uint64_t at = 20 * kMiB;
  unsigned seed = 7;
  for (const auto& [f, k] : order) {
    const std::string p = piece(*f, k);
    Poke(disk, at, p);
    Poke(disk, at + p.size(), Random(4096, seed++));
    at = (at + p.size() + 4096 + 8192) / 512 * 512;
  }
  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok());
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  const std::vector<State> states = {{"no entry, shared own offsets (A)", &a},
                                     {"no entry, shared own offsets (B)", &b}};
  const Table table = Measure(*image, *report, states, disk);
  PrintTable("fat32/raw", states, table);
  const Tally& t = table.total;
  EXPECT_EQ(t.misjoined, 0u);
  // The messages that cross a cut are left cut, each with both folders'
  // blocks as candidates; the rest come back whole.
  EXPECT_GT(t.cut_with_candidates, 0u);
  EXPECT_EQ(t.exact + t.cut_with_candidates, t.expected);
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// A sparse disk of more than 4 GiB with no file system, a folder past
// 4 GiB: carved whole, its media offsets past 2^32.
TEST(CarvingLargeDisk, FolderPastFourGiBComesBackWithItsOffsets) {
  TempDir dir;
  const std::string disk = dir / "large.img";
  const std::uint64_t four = std::uint64_t{1} << 32;
  const std::uint64_t at = four + 512 * 1024;
  MustRun("truncate -s " + std::to_string(four + 2 * kMiB) + " " + Quote(disk));
  const Forged f = ForgeDbx(71, 6, 1);
  Poke(disk, at, f.bytes);
  tabrix::Result<Image> image = Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  ExpectEachOnce(*image, *report, {&f}, disk);
  const std::vector<State> states = {{"no entry, past 4 GiB", &f}};
  PrintTable("sparse 4 GiB+/raw", states, Measure(*image, *report, states, disk));
  ASSERT_FALSE(report->folders.empty());
  EXPECT_EQ(report->folders[0].origin.carved_at, at);
  for (const tabrix_image::FoundFolder& folder : report->folders) {
    for (const tabrix_image::ImageMessage& m : folder.messages) {
      for (const tabrix_image::ImageRange& r : m.ranges) EXPECT_GT(*r.offset, four);
    }
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// Bytes forged to hold a plausible block header every 16 bytes: the
// headers kept stop at the bound, the summary says so, and nothing is taken
// for a message.
TEST(CarvingHostileDisk, HeadersEverywhereStopAtTheBoundAndAreSaidSo) {
  TempDir dir;
  std::string bytes(4 * kMiB, '\0');
  std::mt19937 r(5);
  for (std::size_t p = 0; p + 16 <= bytes.size(); p += 16) {
    const std::uint32_t words[4] = {static_cast<std::uint32_t>(p), 0x200, 512,
                                    static_cast<std::uint32_t>(r())};
    std::memcpy(&bytes[p], words, sizeof words);
  }
  WriteFile(dir / "hostile.img", bytes);
  tabrix::Result<Image> image = Image::Open(dir / "hostile.img");
  ASSERT_TRUE(image.ok());
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->blocks_found, tabrix_image::CarveBlockBound(bytes.size()));
  bool said = false;
  for (const std::string& n : report->notes)
    said = said || n.find("more block headers") == 0 || n.find("carving: more block headers") == 0;
  EXPECT_TRUE(said);
  for (const tabrix_image::FoundFolder& f : report->folders) {
    for (const tabrix_image::ImageMessage& m : f.messages) {
      EXPECT_EQ(m.kind, tabrix::MessageKind::kFragment);
    }
  }
}

}  // namespace
}  // namespace image_test

namespace image_test {
namespace {

// An .mbx as one genuine writer left it: the size fields of some records
// say a few bytes more than the distance to the next record's marker.
struct OverstatedMbx {
  std::string bytes;
  std::vector<std::string> texts;  // what each record holds, to the next marker
};

OverstatedMbx MakeOverstatedMbx() {
  OverstatedMbx out;
  const std::uint32_t over[] = {9, 0, 0, 7};
  out.bytes = std::string("JMF6\x03\x00\x01\x00", 8);
  auto le32 = [](std::uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (8 * k));
    return s;
  };
  out.bytes += le32(4) + le32(4) + le32(0);
  out.bytes += std::string(1, '\x01');
  out.bytes.resize(0x54, '\0');
  for (std::uint32_t n = 1; n <= 4; ++n) {
    std::string text = "Return-Path: <r" + std::to_string(n) + "@example.org>\r\nFrom: r" +
                       std::to_string(n) + "@example.org\r\nSubject: record " + std::to_string(n) +
                       "\r\n";
    text += "\r\n";
    while (text.size() < 700 + 97 * n) text += "a line of the message's text.\r\n";
    const std::uint32_t stated = static_cast<std::uint32_t>(text.size()) + over[n - 1];
    out.bytes += std::string("\x00\x7F\x00\x7F", 4) + le32(n) + le32((16 + stated + 3) / 4 * 4) +
                 le32(stated) + text;
    out.texts.push_back(text);
  }
  return out;
}

// Deleted on a FAT file system: its clusters freed, the file's entry kept.
// The deleted-folder check takes what the live reader takes (each record
// to the next marker, the size fields saying more), and no record gains
// the next one's header; carved (the entry gone) the same.
TEST_F(Carving, AnMbxWhoseSizeFieldsSayMoreComesBackRecordByRecord) {
  const OverstatedMbx mbx = MakeOverstatedMbx();
  for (const bool entry_kept : {true, false}) {
    SCOPED_TRACE(entry_kept ? "the deleted entry read" : "carved");
    TempDir dir;
    const std::string disk = dir / "fat.img";
    MakeFat32(disk, 40);
    WriteFile(dir / "Old.mbx", mbx.bytes);
    FatCopy(disk, dir / "Old.mbx", "Old.mbx");
    const std::uint64_t first = FatFirstByte(disk, "Old.mbx");
    FatDelete(disk, "Old.mbx");
    tabrix::Result<Image> image = Image::Open(disk);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok());
    if (!entry_kept) {
      // The same bytes where no entry names them: a copy of the image
      // whose file system knows nothing of the file.
      const std::string bare = dir / "bare.img";
      MakeFat32(bare, 40);
      Poke(bare, first + 4096 * 16, mbx.bytes);
      image = Image::Open(bare);
      ASSERT_TRUE(image.ok());
      report = tabrix_image::FindMail(*image);
      ASSERT_TRUE(report.ok());
    }
    std::vector<std::string> got;
    bool carved = false, deleted_entry = false;
    for (const tabrix_image::FoundFolder& f : report->folders) {
      if (f.kind != tabrix::FolderKind::kMbx) continue;
      carved |= f.origin.carved;
      deleted_entry |= f.origin.deleted && !f.origin.carved;
      for (const tabrix_image::ImageMessage& m : f.messages) {
        tabrix::Result<std::vector<unsigned char>> bytes = tabrix_image::ReadMessage(*image, m);
        ASSERT_TRUE(bytes.ok());
        got.emplace_back(bytes->begin(), bytes->end());
      }
    }
    EXPECT_EQ(deleted_entry, entry_kept);
    EXPECT_EQ(carved, !entry_kept);
    ASSERT_EQ(got.size(), mbx.texts.size());
    // Every record but the last ends where the next begins; the last one's
    // overstated field reaches into the zeros behind the file.
    for (std::size_t k = 0; k + 1 < got.size(); ++k) EXPECT_EQ(got[k], mbx.texts[k]) << k;
    EXPECT_EQ(got.back().substr(0, mbx.texts.back().size()), mbx.texts.back());
  }
}

}  // namespace
}  // namespace image_test
