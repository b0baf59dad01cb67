// Rows of the disk table over seeds (TABRIX_SEEDS=N by hand, 3 in CI),
// each disk made with the ordinary tools, clusters from 512 bytes to 64 KiB,
// the truth from the forge's manifests. Each row: expected, byte-exact,
// wrong, marked but true, marked, missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

constexpr std::uint64_t kMiB = 1 << 20;

// Lines of base64-looking text: a live neighbour whose bytes a block read
// on past its piece would take without a zero byte to betray them.
std::string Prose(std::uint64_t n, std::uint64_t seed) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937_64 r(seed);
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    for (int k = 0; k < 76 && out.size() < n; ++k) out += kAlphabet[r() % 64];
    if (out.size() < n) out += '\r';
    if (out.size() < n) out += '\n';
  }
  return out;
}

// A one-partition MBR disk: the partition of `type` at 1 MiB.
std::string WithMbr(const std::string& part, unsigned char type) {
  std::string disk(kMiB, '\0');
  const std::uint64_t lba = kMiB / 512, count = part.size() / 512;
  disk[446 + 4] = static_cast<char>(type);
  for (int i = 0; i < 4; ++i) {
    disk[446 + 8 + i] = static_cast<char>(lba >> (8 * i));
    disk[446 + 12 + i] = static_cast<char>(count >> (8 * i));
  }
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  return disk + part + std::string(kMiB, '\0');
}

// Where each cluster of the folder file lies on the disk, found by its
// bytes among the disk's clusters (from `base`, the file system's first
// cluster): npos where no cluster or more than one holds them.
std::vector<std::size_t> ClusterPlaces(const std::string& disk, std::uint64_t base,
                                       std::uint64_t cluster, const std::string& folder) {
  std::multimap<std::string, std::size_t> starts;
  for (std::uint64_t at = base; at + cluster <= disk.size(); at += cluster) {
    const std::string key = disk.substr(at, 64);
    if (key.find_first_not_of('\0') != std::string::npos) starts.emplace(key, at);
  }
  std::vector<std::size_t> places;
  for (std::uint64_t at = 0; at < folder.size(); at += cluster) {
    const std::string chunk = folder.substr(at, cluster);
    std::size_t found = std::string::npos, count = 0;
    const auto range = starts.equal_range(chunk.substr(0, 64));
    for (auto it = range.first; it != range.second; ++it) {
      if (disk.compare(it->second, chunk.size(), chunk) == 0) {
        found = it->second;
        ++count;
      }
    }
    places.push_back(count == 1 ? found : std::string::npos);
  }
  return places;
}

// A sector of one of the folder's live messages that straddle a piece
// boundary (a cluster of its blocks not right behind the one before on
// the disk; any where the folder lies in one piece), drawn by `rng`: the folder file's offset of
// the sector that holds the middle of its middle block. Its blocks lie one after another, so the
// sector holds no other message's bytes.
std::uint64_t SectorOfAMessage(const Forged& f, const std::vector<std::size_t>& places,
                               std::uint64_t cluster, std::mt19937_64& rng) {
  std::vector<std::uint64_t> sectors, others;
  for (const forge::Recovered& r : f.manifest.messages) {
    if (!r.openable || r.fixed || r.origin_message == 0 || r.origin_part != 0) continue;
    if (r.segments.size() < 3) continue;
    const std::uint64_t from = r.segments.front().offset - 16,
                        to = std::uint64_t{r.segments.back().offset} + r.segments.back().length;
    bool straddles = false;
    for (std::uint64_t k = from / cluster; k + 1 <= (to - 1) / cluster && k + 1 < places.size();
         ++k) {
      straddles |= places[k] != std::string::npos && places[k + 1] != std::string::npos &&
                   places[k + 1] != places[k] + cluster;
    }
    const forge::Segment& s = r.segments[r.segments.size() / 2];
    (straddles ? sectors : others).push_back((std::uint64_t{s.offset} + s.length / 2) / 512 * 512);
  }
  // The file system may have kept the folder in one piece.
  if (sectors.empty()) sectors = others;
  EXPECT_FALSE(sectors.empty()) << "no message of three blocks or more";
  return sectors.empty() ? 0 : sectors[rng() % sectors.size()];
}

// One disk of the unrescued-sector row: a sector of a message of
// `folder` that straddles a piece boundary struck ('X', what the rescue
// left there) and listed unrescued in the mapfile; `base` is where the
// file system's clusters start.
void UnrescuedRow(const std::string& label, const std::string& disk, std::uint64_t base,
                  std::uint64_t cluster, const Forged& folder,
                  const std::vector<const Forged*>& all, std::mt19937_64& rng) {
  const std::string bytes = ReadFile(disk);
  const std::vector<std::size_t> places = ClusterPlaces(bytes, base, cluster, folder.bytes);
  std::size_t pieces = 0;
  for (std::size_t k = 0; k < places.size(); ++k) {
    pieces += k == 0 || (places[k] != std::string::npos && places[k - 1] != std::string::npos &&
                         places[k] != places[k - 1] + cluster);
  }
  const std::uint64_t sector = SectorOfAMessage(folder, places, cluster, rng);
  const std::size_t place = places[sector / cluster];
  ASSERT_NE(place, std::string::npos) << "the sector is not on the disk once";
  const std::uint64_t at = place + sector % cluster;
  std::string struck = bytes;
  struck.replace(at, 512, 512, 'X');
  WriteFile(disk, struck);
  WriteMapfile(disk + ".map", struck.size(), at, 512);
  tabrix_image::ImageOptions options;
  options.mapfile = disk + ".map";
  tabrix::Result<Image> image = Image::Open(disk, options);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok()) << report.status().words();
  const Row row = CountRow(*image, *report, all);
  PrintRow(label + ", " + std::to_string(pieces) + " pieces", row);
  EXPECT_EQ(row.wrong, 0u);
  // Only the message that held the sector may be missing.
  EXPECT_LE(row.missing, 1u);
}

// A deleted folder in first-fit pieces between live neighbours, one sector
// of a message unrescued: that message no longer reads through the file
// system and is carved, its pieces' boundaries between live files.
TEST(UnrescuedSeeds, DeletedFragmentedFolderOnFat32) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  for (std::uint64_t seed = 1; seed <= SeedCount(); ++seed) {
    std::mt19937_64 rng(seed * 15485863);
    // mtools reads FAT32 only with 65525 clusters or more: 512-byte and
    // 1 KiB clusters keep the disk at 36 or 68 MiB.
    const std::uint64_t cluster = std::uint64_t{512} << (seed % 2);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster));
    TempDir dir;
    const Forged frag = ForgeDbx(500 + seed, 30, 2), other = ForgeMbx(600 + seed, 4);
    const std::string fs = dir / "fs.img";
    MustRun("mkfs.vfat -F 32 -s " + std::to_string(cluster / 512) + " -S 512 -C " + Quote(fs) +
            " " + std::to_string((cluster / 512 * 32 + 4) * 1024) + " >/dev/null");
    // Live neighbours with holes between them, each hole 2 to 24 KiB.
    for (int i = 0; i < 24; ++i) {
      const std::string name = "n" + std::to_string(i);
      const std::uint64_t size = i % 2 == 0 ? 2048 + rng() % (22 * 1024) : 1 + rng() % (12 * 1024);
      WriteFile(dir / name, Prose((size + cluster - 1) / cluster * cluster, seed * 100 + i));
      FatCopy(fs, dir / name, name);
    }
    for (int i = 0; i < 24; i += 2) FatDelete(fs, "n" + std::to_string(i));
    // First fit: the next free cluster hint set to the first.
    const std::string boot = ReadFile(fs).substr(0, 512);
    const std::uint64_t info =
        (static_cast<unsigned char>(boot[48]) | static_cast<unsigned char>(boot[49]) << 8) * 512;
    Poke(fs, info + 492, std::string("\x02\0\0\0", 4));
    WriteFile(dir / "Frag.dbx", frag.bytes);
    FatCopy(fs, dir / "Frag.dbx", "Frag.dbx");
    WriteFile(dir / "Other.mbx", other.bytes);
    FatCopy(fs, dir / "Other.mbx", "Other.mbx");
    FatDelete(fs, "Frag.dbx");
    // The file system alone is the disk, as a card or a stick holds it.
    const std::string& disk = fs;
    UnrescuedRow("unrescued sector, fat32, seed " + std::to_string(seed) + ", " +
                     std::to_string(cluster) + "-byte clusters",
                 disk, GeometryOf(fs).data, cluster, frag, {&frag, &other}, rng);
  }
}

// The same on NTFS, filled through ntfs-3g: the deleted folder's MFT
// record keeps its runs, so the file system places every other message.
TEST(UnrescuedSeeds, DeletedFragmentedFolderOnNtfs) {
  const std::string missing = Missing({"mkntfs", "ntfs-3g", "fusermount"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (ntfs-3g)";
  struct stat st;
  if (::stat("/dev/fuse", &st) != 0) GTEST_SKIP() << "no /dev/fuse: ntfs-3g cannot mount here";
  for (std::uint64_t seed = 1; seed <= SeedCount(); ++seed) {
    std::mt19937_64 rng(seed * 32452843);
    const std::uint64_t cluster = std::uint64_t{512} << ((seed * 5 + rng() % 2) % 8);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster));
    TempDir dir;
    const Forged frag = ForgeDbx(700 + seed, 60, 2);
    const std::string part = dir / "ntfs.img", mnt = dir / "mnt";
    MustRun("truncate -s 24M " + Quote(part) + " && mkntfs -F -Q -q -c " + std::to_string(cluster) +
            " " + Quote(part) + " 2>/dev/null && mkdir " + Quote(mnt));
    WriteFile(dir / "Frag.dbx", frag.bytes);
    std::string script = "cd " + Quote(mnt);
    for (int i = 0; i < 24; ++i) {
      const std::string name = "n" + std::to_string(i);
      // Holes of 8 to 48 KiB, or of one cluster where that is larger.
      const std::uint64_t size =
          i % 2 == 1 ? std::max(8192 + rng() % (40 * 1024), cluster) : 1 + rng() % (12 * 1024);
      WriteFile(dir / name, Prose(std::max(size, cluster), seed * 100 + i));
      script += " && cp " + Quote(dir / name) + " " + name;
    }
    // The rest of the space taken but for a little, then every other
    // neighbour deleted: the folder goes into the holes (and what is left
    // behind them), and is deleted.
    script += " && sync && head -c $(( $(df -B1 --output=avail . | tail -1) - " +
              std::to_string(std::max(frag.bytes.size() / 2 / cluster, std::size_t{1}) * cluster) +
              " )) /dev/zero > REST.BIN";
    for (int i = 1; i < 24; i += 2) script += " ; rm n" + std::to_string(i);
    script += " ; sync && cp " + Quote(dir / "Frag.dbx") + " Frag.dbx && sync && rm Frag.dbx";
    script += " && sync";
    ASSERT_EQ(image_test::Run("ntfs-3g " + Quote(part) + " " + Quote(mnt)), 0);
    const int filled = image_test::Run("sh -c " + Quote(script) + " 2>" + Quote(dir / "log"));
    if (filled != 0) std::printf("%s\n", ReadFile(dir / "log").c_str());
    UnmountFuse(mnt);
    ASSERT_EQ(filled, 0);
    const std::string disk = dir / "disk.img";
    WriteFile(disk, WithMbr(ReadFile(part), 0x07));
    UnrescuedRow("unrescued sector, ntfs, seed " + std::to_string(seed) + ", " +
                     std::to_string(cluster) + "-byte clusters",
                 disk, kMiB, cluster, frag, {&frag}, rng);
  }
}

std::uint32_t Le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// The forged .mbx as a writer that overstates its size fields wrote it:
// each text size field 1 to 12 bytes more than the record holds (its text
// and padding, which the manifest counts as the message's) and the record
// size field rounded up from that, the records back to back as before.
std::string Overstated(const std::string& mbx, std::mt19937_64& rng) {
  constexpr std::size_t kFileHeader = 0x54, kRecordHeader = 16;
  std::string out = mbx.substr(0, kFileHeader);
  for (std::size_t at = kFileHeader; at + kRecordHeader <= mbx.size();) {
    const std::uint32_t record = Le32(mbx, at + 8), text = Le32(mbx, at + 12);
    if (Le32(mbx, at) != 0x7F007F00 || record < kRecordHeader + text) break;
    const std::uint32_t held = record - kRecordHeader;
    const std::uint32_t said = held + 1 + static_cast<std::uint32_t>(rng() % 12);
    std::string head = mbx.substr(at, kRecordHeader);
    Put32(head, 8, (kRecordHeader + said + 3) / 4 * 4);
    Put32(head, 12, said);
    out += head + mbx.substr(at + kRecordHeader, held);
    at += record;
  }
  Put32(out, 0x10, static_cast<std::uint32_t>(out.size()));
  return out;
}

// A genuine-style .mbx deleted on FAT12, in two pieces around a live file:
// its records' size fields say more than the distance to the next record,
// and a message's text holds the marker's bytes. Every record comes back
// as the text between its marker and the next, none missing: through the
// deleted entry, and by carving where the entry's slot was taken again.
TEST(OverstatedMbxSeeds, DeletedOnFat12EveryRecordByItsMarkers) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel", "mdir"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  for (std::uint64_t seed = 1; seed <= SeedCount(); ++seed) {
    for (const bool entry_gone : {false, true}) {
      std::mt19937_64 rng(seed * 49979687);
      const std::uint64_t cluster = std::uint64_t{512} << ((seed * 3 + rng() % 2) % 8);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster) +
                   (entry_gone ? ", entry gone" : ""));
      TempDir dir;
      const Forged old = ForgeMbx(800 + seed, 6 + rng() % 6, 1);
      const std::string fs = dir / "fs.img";
      // FAT12 holds at most 4084 clusters.
      const std::uint64_t kib = std::min<std::uint64_t>(4000 * cluster, 16 * kMiB) / 1024;
      MustRun("mkfs.vfat -F 12 -s " + std::to_string(cluster / 512) + " -S 512 -C " + Quote(fs) +
              " " + std::to_string(kib) + " >/dev/null");
      const std::uint64_t sizes[] = {1 + rng() % (4 * cluster), (1 + rng() % 3) * cluster,
                                     1 + rng() % (4 * cluster)};
      for (int i = 0; i < 3; ++i) {
        const std::string name = "n" + std::to_string(i);
        WriteFile(dir / name, Prose(sizes[i], seed * 10 + i));
        FatCopy(fs, dir / name, name);
      }
      FatDelete(fs, "n1");
      WriteFile(dir / "Old.mbx", Overstated(old.bytes, rng));
      FatCopy(fs, dir / "Old.mbx", "Old.mbx");
      WriteFile(dir / "n3", Prose(1 + rng() % (2 * cluster), seed * 10 + 3));
      FatCopy(fs, dir / "n3", "n3");
      const std::size_t pieces = FatExtents(fs, "Old.mbx").size();
      FatDelete(fs, "Old.mbx");
      if (entry_gone) {
        // Empty files take the free directory slots, the deleted entry's
        // first, and no cluster.
        WriteFile(dir / "empty", "");
        for (int i = 0; i < 4; ++i) FatCopy(fs, dir / "empty", "e" + std::to_string(i));
        MustRun("mdir -a -i " + Quote(fs) + " ::/ >/dev/null");
      }
      const std::string disk = dir / "disk.img";
      WriteFile(disk, WithMbr(ReadFile(fs), 0x01));

      tabrix::Result<Image> image = Image::Open(disk);
      ASSERT_TRUE(image.ok()) << image.status().words();
      tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
      ASSERT_TRUE(report.ok()) << report.status().words();
      const Row row = CountRow(*image, *report, {&old});
      PrintRow("overstated .mbx, fat12, " + std::string(entry_gone ? "carved" : "deleted entry") +
                   ", seed " + std::to_string(seed) + ", " + std::to_string(cluster) +
                   "-byte clusters, " + std::to_string(pieces) + " pieces",
               row);
      EXPECT_EQ(row.wrong, 0u);
      EXPECT_EQ(row.missing, 0u);
      bool carved = false;
      for (const Found& f : Messages(*image, *report)) carved |= f.folder->origin.carved;
      EXPECT_EQ(carved, entry_gone);
    }
  }
}

// Message `i` of folder `f` of the shared-offset row: as long as message
// `i` of every other folder, with header fields of the same lengths, so
// that the ten folders' blocks lie at the same offsets. Multipart (a text
// part and a base64 attachment, each opened by the folder's own boundary,
// closed at the end) where `multipart`, else plain text.
std::string SameLayoutText(int f, int i, std::size_t length, bool multipart) {
  char id[16];
  std::snprintf(id, sizeof id, "%02d%03d", f, i);
  std::mt19937_64 r(static_cast<std::uint64_t>(f) * 1000 + static_cast<std::uint64_t>(i));
  auto line = [&](std::size_t n, const char* alphabet, std::size_t size) {
    std::string l;
    for (std::size_t k = 0; k < n; ++k) l += alphabet[r() % size];
    return l + "\r\n";
  };
  static const char kWords[] = "abcdefghijklmnopqrstuvwxyz      ";
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string head = std::string("From: user") + id + " <u" + id + "@example.org>\r\nTo: team" +
                     id + "@example.org\r\nSubject: figures " + id +
                     "\r\nDate: Mon, 5 Feb 2001 10:00:00 +0000\r\nMessage-ID: <" + id +
                     "@example.org>\r\nMIME-Version: 1.0\r\n";
  std::string out;
  if (!multipart) {
    out = head + "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    while (out.size() + 72 + 2 < length) out += line(70, kWords, 32);
  } else {
    const std::string b = std::string("----=_NextPart_000_") + id + "_01C0A1B2.C3D4E5F6";
    out = head + "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b +
          "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
    const std::string closing = "\r\n--" + b + "--\r\n";
    // Parts of about 700 bytes: wherever a piece begins, a delimiter of the
    // message's own boundary follows within a block or two.
    for (int part = 0;; ++part) {
      const std::string open =
          "\r\n--" + b +
          (part % 2 == 0
               ? std::string("\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n")
               : "\r\nContent-Type: application/octet-stream; name=\"f" + std::string(id) +
                     ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
      if (out.size() + open.size() + 8 * 78 + closing.size() + 80 > length) break;
      out += open;
      for (int k = 0; k < 8; ++k)
        out += part % 2 == 0 ? line(70, kWords, 32) : line(76, kBase64, 64);
    }
    out += std::string(length - out.size() - closing.size() - 2, 'z') + "\r\n" + closing;
    return out;
  }
  out += std::string(length - out.size() - 2, 'z') + "\r\n";
  return out;
}

// Ten folders of one layout (their messages of the same lengths, their
// blocks at the same offsets), each cut at the same three cluster
// boundaries, the forty pieces written in a shuffled order with a live
// file after each, deleted, their entries' slots taken again: only carving
// finds them, and every cut chain's next block is offered by ten pieces
// that record the same offset.
// Where the text proves one (a multipart message's own boundary in the
// piece, another's refuting the rest), the join is made; elsewhere the
// message stays cut with its candidates. Nothing wrong.
TEST(SharedOffsetSeeds, TenFoldersCutAtTheSameOffsetsShuffled) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  for (std::uint64_t seed = 1; seed <= SeedCount(); ++seed) {
    std::mt19937_64 rng(seed * 86028121);
    const std::uint64_t cluster = std::uint64_t{512} << ((seed * 3 + rng() % 2) % 8);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cluster " + std::to_string(cluster));
    // Enough messages for three cuts among them, whatever the cluster.
    const int count = static_cast<int>(std::max<std::uint64_t>(10, 5 * cluster / 2500 + 4));
    std::vector<std::size_t> lengths;
    std::vector<bool> multipart;
    for (int i = 0; i < count; ++i) {
      lengths.push_back(1500 + rng() % 3000);
      multipart.push_back(rng() % 3 != 0);
    }
    std::vector<Forged> folders;
    for (int f = 0; f < 10; ++f) {
      std::vector<std::string> texts;
      for (int i = 0; i < count; ++i)
        texts.push_back(SameLayoutText(f, i, lengths[i], multipart[i]));
      folders.push_back(ForgeGiven(900 + seed, texts));
    }
    for (int f = 1; f < 10; ++f) {
      ASSERT_EQ(folders[f].bytes.size(), folders[0].bytes.size());
      ASSERT_EQ(folders[f].manifest.messages.size(), folders[0].manifest.messages.size());
      for (std::size_t m = 0; m < folders[0].manifest.messages.size(); ++m) {
        ASSERT_EQ(folders[f].manifest.messages[m].offset, folders[0].manifest.messages[m].offset);
      }
    }
    // Three cuts at cluster boundaries past the folder's first message.
    const std::uint64_t size = folders[0].bytes.size();
    std::uint64_t first = size;
    for (const forge::Recovered& r : folders[0].manifest.messages) {
      if (!r.segments.empty()) first = std::min<std::uint64_t>(first, r.segments.front().offset);
    }
    const std::uint64_t lo = first / cluster + 1, hi = (size - 1) / cluster;
    ASSERT_GT(hi, lo + 3) << "too few clusters to cut";
    std::set<std::uint64_t> cut_set;
    while (cut_set.size() < 3) cut_set.insert((lo + rng() % (hi - lo)) * cluster);
    const std::vector<std::uint64_t> cuts(cut_set.begin(), cut_set.end());
    std::vector<std::string> pieces;
    for (const Forged& f : folders) {
      std::uint64_t from = 0;
      for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::uint64_t to = k < cuts.size() ? cuts[k] : size;
        std::string piece = f.bytes.substr(from, to - from);
        piece.resize((piece.size() + cluster - 1) / cluster * cluster, '\0');
        pieces.push_back(std::move(piece));
        from = to;
      }
    }
    std::shuffle(pieces.begin(), pieces.end(), rng);
    std::uint64_t total = 0;
    for (const std::string& p : pieces) total += p.size() + cluster;

    TempDir dir;
    const std::string fs = dir / "fs.img";
    // FAT12 or FAT16, as many clusters as the size gives.
    MustRun("mkfs.vfat -s " + std::to_string(cluster / 512) + " -S 512 -C " + Quote(fs) + " " +
            std::to_string((total / kMiB + 8) * 1024) + " >/dev/null");
    // Each piece its own file, a live file of text after each: no piece's
    // blocks run on into another's.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const std::string name = "p" + std::to_string(k), gap = "g" + std::to_string(k);
      WriteFile(dir / name, pieces[k]);
      FatCopy(fs, dir / name, name);
      WriteFile(dir / gap, Prose(cluster, seed * 1000 + k));
      FatCopy(fs, dir / gap, gap);
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) FatDelete(fs, "p" + std::to_string(k));
    // Empty files take the deleted entries' slots, and no cluster.
    WriteFile(dir / "empty", "");
    for (std::size_t k = 0; k < pieces.size(); ++k)
      FatCopy(fs, dir / "empty", "e" + std::to_string(k));
    const std::string disk = dir / "disk.img";
    WriteFile(disk, WithMbr(ReadFile(fs), 0x06));

    tabrix::Result<Image> image = Image::Open(disk);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok()) << report.status().words();
    std::vector<const Forged*> all_folders;
    for (const Forged& f : folders) all_folders.push_back(&f);
    const Row row = CountRow(*image, *report, all_folders);
    // The messages a cut runs through, and how many of them came back.
    std::set<std::string> back;
    std::size_t with_candidates = 0;
    for (const Found& f : Messages(*image, *report)) {
      back.insert(f.sha256);
      bool cut = false;
      for (const tabrix::Damage& d : f.message->walk_damage)
        cut = cut || d.cause == tabrix::DamageCause::kCut;
      with_candidates += cut && f.message->kind != tabrix::MessageKind::kFragment &&
                         !f.message->candidates.empty();
    }
    std::size_t straddling = 0, resolved = 0;
    for (const Forged& f : folders) {
      for (const forge::Recovered& r : f.manifest.messages) {
        if (!r.openable || r.origin_message == 0 || r.origin_part != 0 || r.segments.empty()) {
          continue;
        }
        const std::uint64_t from = r.segments.front().offset - 16,
                            to = std::uint64_t{r.segments.back().offset} + r.segments.back().length;
        bool across = false;
        for (std::uint64_t c : cuts) across |= from < c && c < to;
        if (!across) continue;
        ++straddling;
        resolved += back.count(r.sha256);
      }
    }
    PrintRow("shared offsets, seed " + std::to_string(seed) + ", " + std::to_string(cluster) +
                 "-byte clusters, 40 pieces",
             row);
    std::printf(
        "table: shared offsets, seed %llu | across a cut %zu | content resolved %zu | cut "
        "with candidates %zu\n",
        static_cast<unsigned long long>(seed), straddling, resolved, with_candidates);
    EXPECT_EQ(row.wrong, 0u);
    // What no cut runs through comes back whole.
    EXPECT_EQ(row.missing, straddling - resolved);
  }
}

// A carved join in a part's header: a folder cut at a 512-byte cluster
// boundary that falls inside a multipart message's attachment header, its
// two pieces deleted with a live file between them. The second piece goes
// on with the header's lines and is joined; in its place a piece whose
// blocks record the same offsets but whose text goes on with another
// body (the message's own delimiters still behind it, so that only the
// header's lines can refute it) is not: the message stays cut, the
// candidate listed with why.
TEST(CarvingJoinText, APieceThatDoesNotGoOnWithAPartsHeaderIsNotJoined) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  constexpr std::uint64_t kCluster = 512;
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back(SameLayoutText(1, i, 2600 + 97 * i, true));
  const Forged f = ForgeGiven(77, texts);
  // A cluster boundary of the folder file inside an attachment's header:
  // past its Content-Type line's start, before its blank line.
  std::uint64_t cut = 0, header_end = 0;
  const forge::Recovered* message = nullptr;
  for (const forge::Recovered& r : f.manifest.messages) {
    if (!r.openable || r.origin_part != 0 || cut != 0) continue;
    std::string text;
    std::vector<std::uint64_t> file_of;  // the file offset of each text byte
    for (const forge::Segment& g : r.segments) {
      for (std::uint32_t k = 0; k < g.length; ++k) file_of.push_back(g.offset + k);
      text += f.bytes.substr(g.offset, g.length);
    }
    for (std::size_t at = text.find("Content-Type: application/");
         at != std::string::npos && cut == 0;
         at = text.find("Content-Type: application/", at + 1)) {
      const std::size_t end = text.find("\r\n\r\n", at);
      for (std::size_t k = at + 4; k + 4 < end; ++k) {
        // Not the first byte of a block's text: the block is cut inside.
        if (file_of[k] % kCluster == 0 && file_of[k - 1] + 1 == file_of[k]) {
          cut = file_of[k];
          header_end = file_of[end + 4 - 1] + 1;
          message = &r;
          break;
        }
      }
    }
  }
  ASSERT_NE(cut, 0u) << "no cluster boundary inside an attachment's header";
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "another body behind the cut" : "the header goes on");
    std::string second = f.bytes.substr(cut);
    if (foreign) {
      // The header's rest, in place, another body's lines of the same length.
      static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
      std::uint64_t column = 0;
      for (std::uint64_t at = cut; at < header_end; ++at, ++column) {
        // Block headers stay as they are.
        bool in_header = false;
        for (const forge::Segment& g : message->segments) {
          in_header |= at + 16 >= g.offset && at < g.offset;
        }
        if (in_header) continue;
        second[at - cut] = column % 60 == 58 ? '\r' : column % 60 == 59 ? '\n' : kBase64[at % 52];
      }
    }
    TempDir dir;
    const std::string fs = dir / "fs.img";
    MustRun("mkfs.vfat -F 16 -s 1 -S 512 -C " + Quote(fs) + " 8192 >/dev/null");
    WriteFile(dir / "a", f.bytes.substr(0, cut));
    FatCopy(fs, dir / "a", "a");
    WriteFile(dir / "live", Prose(kCluster, 5));
    FatCopy(fs, dir / "live", "live");
    WriteFile(dir / "b", second);
    FatCopy(fs, dir / "b", "b");
    FatDelete(fs, "a");
    FatDelete(fs, "b");
    WriteFile(dir / "empty", "");
    for (int i = 0; i < 2; ++i) FatCopy(fs, dir / "empty", "e" + std::to_string(i));
    const std::string disk = dir / "disk.img";
    WriteFile(disk, WithMbr(ReadFile(fs), 0x06));
    tabrix::Result<Image> image = Image::Open(disk);
    ASSERT_TRUE(image.ok()) << image.status().words();
    tabrix::Result<ScanReport> report = tabrix_image::FindMail(*image);
    ASSERT_TRUE(report.ok()) << report.status().words();
    const Row row = CountRow(*image, *report, {&f});
    EXPECT_EQ(row.wrong, 0u);
    bool exact = false, cut_there = false;
    std::string why;
    for (const Found& m : Messages(*image, *report)) {
      exact |= m.sha256 == message->sha256;
      for (const tabrix::Damage& d : m.message->walk_damage) {
        if (d.cause != tabrix::DamageCause::kCut ||
            m.message->kind == tabrix::MessageKind::kFragment) {
          continue;
        }
        cut_there = true;
        for (const tabrix_image::Candidate& c : m.message->candidates) why += c.why_not + ";";
      }
    }
    EXPECT_EQ(exact, !foreign);
    EXPECT_EQ(cut_there, foreign);
    if (foreign) {
      EXPECT_NE(why.find("the piece does not go on with the header it would continue"),
                std::string::npos)
          << why;
    }
  }
}

}  // namespace
}  // namespace image_test
