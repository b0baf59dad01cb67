// Each folder's messages under its own name. A folder written into the
// holes deleted fillers left, the other fillers deleted after it: the
// fillers' entries name clusters the folder now holds, and none of its
// messages is reported under one. A second folder written over a first,
// deleted one's clusters is its own folder, never the first one's entry.
// Each row over printed seeds (TABRIX_SEEDS=N, 3 in CI), clusters from
// 512 bytes to 64 KiB, on FAT (mtools) and NTFS (ntfs-3g over FUSE).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;
using tabrix_image::ScanReport;

std::uint64_t Seeds() {
  const char* n = std::getenv("TABRIX_SEEDS");
  return n != nullptr ? std::strtoull(n, nullptr, 10) : 3;
}

std::string Random(std::uint64_t n, std::uint64_t seed) {
  std::mt19937_64 r(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(r());
  return out;
}

std::uint32_t Le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// Where each folder's expected messages were reported: under the entry of
// the name it was written as, carved, or under another entry.
struct Attribution {
  std::size_t own = 0, carved = 0, other = 0;
  std::set<const tabrix_image::FoundFolder*> carved_folders;
  std::vector<std::string> others;  // the entries that took them
};

Attribution Attribute(const std::vector<Found>& found, const Forged& folder,
                      const std::string& name) {
  const std::set<std::string> mine(folder.expected.begin(), folder.expected.end());
  Attribution a;
  for (const Found& f : found) {
    if (f.message->kind == tabrix::MessageKind::kFragment || mine.count(f.sha256) == 0) continue;
    const std::string path = f.folder->origin.path.value_or("");
    if (f.folder->origin.carved) {
      ++a.carved;
      a.carved_folders.insert(f.folder);
    } else if (path == name) {
      ++a.own;
    } else {
      ++a.other;
      a.others.push_back(path);
    }
  }
  return a;
}

void PrintAttribution(const std::string& label, const Attribution& a) {
  std::printf(
      "table: %s | attribution: own entry %zu | carved %zu (in %zu carved folders) | "
      "under another entry %zu\n",
      label.c_str(), a.own, a.carved, a.carved_folders.size(), a.other);
}

std::string Others(const Attribution& a) {
  std::string out;
  for (const std::string& p : a.others) out += p + "\n";
  return out;
}

// The file system a seed gives a cluster size: FAT32 where it may hold so
// few clusters, FAT16 and FAT12 above (FAT32 wants 65525 clusters at
// least, a 4 GiB volume at 64 KiB).
struct FatVolume {
  const char* flags;
  std::uint64_t kib;
  bool fat32;
};
FatVolume FatFor(std::uint64_t cluster) {
  if (cluster == 512) return {"-F 32", 40 * 1024, true};
  if (cluster <= 4096) return {"-F 16", 24 * 1024, false};
  return {"-F 12", 24 * 1024, false};
}

// The rest of a FAT volume's free space taken but for `leave` bytes.
void FatFillRest(const std::string& image, const std::string& dir, std::uint64_t leave) {
  MustRun("free=$(mdir -i " + Quote(image) +
          " ::/ | sed -n 's/^ *\\([0-9 ]*\\) bytes free$/\\1/p' | tr -d ' ')"
          " && head -c $((free - " +
          std::to_string(leave) + ")) /dev/zero > " + Quote(dir + ".rest") + " && mcopy -i " +
          Quote(image) + " " + Quote(dir + ".rest") + " ::/REST.BIN");
}

// mtools looks for free clusters from where FAT32's FSInfo says the next
// one is: set to the first, a file goes into the first holes, as a file
// system that allocates first-fit puts it (FAT12/16 keep no such hint).
void FirstFit(const std::string& image, bool fat32) {
  if (!fat32) return;
  const std::string boot = ReadFile(image).substr(0, 512);
  Poke(image, std::uint64_t{Le16(boot, 48)} * 512 + 492, std::string("\x02\0\0\0", 4));
}

bool FuseMissing(std::string* why) {
  const std::string missing = Missing({"mkntfs", "ntfs-3g", "fusermount"});
  struct stat st {};
  if (!missing.empty()) {
    *why = missing + " is not installed (ntfs-3g)";
  } else if (::stat("/dev/fuse", &st) != 0) {
    *why = "no /dev/fuse: ntfs-3g cannot mount here";
  }
  return !why->empty();
}

// Runs `script` (a shell command list) inside the NTFS volume `part`
// mounted at `mnt`.
void InNtfs(const std::string& part, const std::string& mnt, const std::string& script,
            const std::string& log) {
  ASSERT_EQ(Run("mkdir -p " + Quote(mnt) + " && ntfs-3g " + Quote(part) + " " + Quote(mnt)), 0);
  const int done = Run("sh -c " + Quote("cd " + Quote(mnt) + " && " + script) + " 2>" + Quote(log));
  if (done != 0) std::printf("%s\n", ReadFile(log).c_str());
  UnmountFuse(mnt);
  ASSERT_EQ(done, 0);
}

std::string NtfsCluster(std::uint64_t cluster) {
  return "truncate -s 32M {} && mkntfs -F -Q -q -c " + std::to_string(cluster) + " {} 2>/dev/null";
}

std::string Sub(std::string s, const std::string& path) {
  for (std::size_t at; (at = s.find("{}")) != std::string::npos;) s.replace(at, 2, Quote(path));
  return s;
}

std::vector<Found> Scan(const std::string& disk, Image& image, ScanReport& report) {
  tabrix::Result<Image> opened = Image::Open(disk);
  EXPECT_TRUE(opened.ok()) << opened.status().words();
  if (!opened.ok()) return {};
  image = std::move(*opened);
  tabrix::Result<ScanReport> scanned = tabrix_image::FindMail(image);
  EXPECT_TRUE(scanned.ok()) << scanned.status().words();
  if (!scanned.ok()) return {};
  report = std::move(*scanned);
  return Messages(image, report);
}

// The filler sizes for a folder of `bytes`: holes of one to three parts in
// eight of it, whole clusters.
std::vector<std::uint64_t> Fillers(std::uint64_t bytes, std::uint64_t cluster, std::mt19937_64& rng,
                                   int count) {
  std::vector<std::uint64_t> out;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t want = bytes * (1 + rng() % 3) / 8;
    out.push_back(std::max<std::uint64_t>(1, (want + cluster - 1) / cluster) * cluster);
  }
  return out;
}

// A first folder written, deleted, and a second written over its clusters
// (into another directory, so that the first one's entry is kept): the
// second's messages are the second's, whether it is live or deleted.
TEST(Attribution, ASecondFolderOverAFirstIsItsOwn) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel", "mmd"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  std::string no_ntfs;
  const bool ntfs_missing = FuseMissing(&no_ntfs);
  if (ntfs_missing) std::printf("NTFS rows skipped: %s\n", no_ntfs.c_str());
  for (std::uint64_t seed = 1; seed <= Seeds(); ++seed) {
    for (const bool ntfs : {false, true}) {
      if (ntfs && ntfs_missing) continue;
      const std::uint64_t cluster = std::uint64_t{512} << ((seed * 5 + ntfs) % 8);
      const bool deleted = seed % 2 == 1;
      const std::string label = std::string(ntfs ? "ntfs" : "fat") + ", second over first, seed " +
                                std::to_string(seed) + ", " + std::to_string(cluster) +
                                "-byte clusters, second " + (deleted ? "deleted" : "live");
      SCOPED_TRACE(label);
      TempDir dir;
      // The second shorter than the first: the first's entry covers it.
      const Forged first = ForgeDbx(600 + seed, 36), second = ForgeDbx(700 + seed, 14);
      ASSERT_LT(second.bytes.size(), first.bytes.size());
      WriteFile(dir / "First.dbx", first.bytes);
      WriteFile(dir / "Second.dbx", second.bytes);
      const std::string part = dir / "fs.img";
      if (!ntfs) {
        const FatVolume v = FatFor(cluster);
        MustRun(std::string("mkfs.vfat ") + v.flags + " -s " + std::to_string(cluster / 512) +
                " -S 512 -C " + Quote(part) + " " + std::to_string(v.kib) + " >/dev/null");
        FatMkdir(part, "Old");
        FatMkdir(part, "New");
        FatCopy(part, dir / "First.dbx", "Old/First.dbx");
        FatDelete(part, "Old/First.dbx");
        FirstFit(part, v.fat32);
        FatCopy(part, dir / "Second.dbx", "New/Second.dbx");
        if (deleted) FatDelete(part, "New/Second.dbx");
      } else {
        MustRun(Sub(NtfsCluster(cluster), part));
        std::string script = "mkdir Old New && cp " + Quote(dir / "First.dbx") +
                             " Old/First.dbx && sync && rm Old/First.dbx && sync && cp " +
                             Quote(dir / "Second.dbx") + " New/Second.dbx && sync";
        if (deleted) script += " && rm New/Second.dbx && sync";
        InNtfs(part, dir / "mnt", script, dir / "log");
      }
      Image image;
      ScanReport report;
      const std::vector<Found> found = Scan(part, image, report);
      const Row row = CountRow(image, report, {&first, &second});
      PrintRow(label, row);
      const Attribution a2 = Attribute(found, second, "New/Second.dbx");
      const Attribution a1 = Attribute(found, first, "Old/First.dbx");
      PrintAttribution(label + ", second", a2);
      PrintAttribution(label + ", first", a1);
      EXPECT_EQ(row.wrong, 0u);
      EXPECT_EQ(a2.other, 0u) << Others(a2);
      EXPECT_EQ(a1.other, 0u) << Others(a1);
      if (!deleted) {
        EXPECT_EQ(a2.own, second.expected.size());
      }
    }
  }
}

// How the fillers' holes come to hold the folder.
struct FillerCase {
  const char* what;
  std::uint64_t rng_seed, cluster_step, forge_seed;
  std::uint32_t messages;
  bool deleted_on_odd;  // which seeds delete the folder
  // A filler longer than the folder, written in pieces and deleted before
  // the folder: its entry names the clusters the folder then fills.
  bool longer_filler;
};

void FillerRows(const FillerCase& c) {
  const std::string missing = Missing({"mkfs.vfat", "mcopy", "mdel", "mdir"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  std::string no_ntfs;
  const bool ntfs_missing = FuseMissing(&no_ntfs);
  if (ntfs_missing) std::printf("NTFS rows skipped: %s\n", no_ntfs.c_str());
  for (std::uint64_t seed = 1; seed <= Seeds(); ++seed) {
    for (const bool ntfs : {false, true}) {
      if (ntfs && ntfs_missing) continue;
      std::mt19937_64 rng(seed * c.rng_seed + ntfs);
      const std::uint64_t cluster = std::uint64_t{512} << ((seed * c.cluster_step + ntfs) % 8);
      const bool deleted = seed % 2 == (c.deleted_on_odd ? 1u : 0u);
      const std::string label = std::string(ntfs ? "ntfs" : "fat") + ", " + c.what + ", seed " +
                                std::to_string(seed) + ", " + std::to_string(cluster) +
                                "-byte clusters, folder " + (deleted ? "deleted" : "live");
      SCOPED_TRACE(label);
      TempDir dir;
      const Forged folder = ForgeDbx(c.forge_seed + seed, c.messages);
      WriteFile(dir / "Frag.dbx", folder.bytes);
      if (c.longer_filler) {
        const std::uint64_t longer =
            (folder.bytes.size() + 3 * cluster + cluster - 1) / cluster * cluster;
        WriteFile(dir / "big", Random(longer, seed * 31));
      }
      const std::vector<std::uint64_t> sizes = Fillers(folder.bytes.size(), cluster, rng, 24);
      const std::string part = dir / "fs.img";
      if (!ntfs) {
        const FatVolume v = FatFor(cluster);
        MustRun(std::string("mkfs.vfat ") + v.flags + " -s " + std::to_string(cluster / 512) +
                " -S 512 -C " + Quote(part) + " " + std::to_string(v.kib) + " >/dev/null");
        for (int i = 0; i < 24; ++i) {
          WriteFile(dir / "filler", Random(sizes[i], seed * 100 + i));
          FatCopy(part, dir / "filler", "F" + std::to_string(i) + ".BIN");
        }
        FatFillRest(part, dir / "x", cluster);
        for (int i = 1; i < 24; i += 2) FatDelete(part, "F" + std::to_string(i) + ".BIN");
        FirstFit(part, v.fat32);
        if (c.longer_filler) {
          FatCopy(part, dir / "big", "BIG.BIN");
          FatDelete(part, "BIG.BIN");
          FirstFit(part, v.fat32);
        }
        FatCopy(part, dir / "Frag.dbx", "Frag.dbx");
        // The fillers between its pieces deleted after it was written.
        for (int i = 0; i < 24; i += 2) FatDelete(part, "F" + std::to_string(i) + ".BIN");
        if (deleted) FatDelete(part, "Frag.dbx");
      } else {
        MustRun(Sub(NtfsCluster(cluster), part));
        std::string script = "true";
        for (int i = 0; i < 24; ++i) {
          script += " && head -c " + std::to_string(sizes[i]) + " /dev/urandom > F" +
                    std::to_string(i) + ".BIN";
        }
        script += " && sync && head -c $(( $(df -B1 --output=avail . | tail -1) - " +
                  std::to_string(2 * cluster) + " )) /dev/zero > REST.BIN; sync";
        for (int i = 1; i < 24; i += 2) script += " && rm F" + std::to_string(i) + ".BIN";
        if (c.longer_filler) {
          script += " && sync && cp " + Quote(dir / "big") + " BIG.BIN && sync && rm BIG.BIN";
        }
        script += " && sync && cp " + Quote(dir / "Frag.dbx") + " Frag.dbx && sync";
        for (int i = 0; i < 24; i += 2) script += " && rm F" + std::to_string(i) + ".BIN";
        if (deleted) script += " && rm Frag.dbx";
        script += " && sync";
        InNtfs(part, dir / "mnt", script, dir / "log");
      }
      Image image;
      ScanReport report;
      const std::vector<Found> found = Scan(part, image, report);
      const Row row = CountRow(image, report, {&folder});
      PrintRow(label, row);
      const Attribution a = Attribute(found, folder, "Frag.dbx");
      PrintAttribution(label, a);
      EXPECT_EQ(row.wrong, 0u);
      EXPECT_EQ(a.other, 0u) << Others(a);
      // Deleted, what its entry does not place comes back carved: under the
      // entry where its pieces continue the entry's own, else as carved
      // folders, one where chains or placement join the pieces (pieces a
      // stretch of the file with no block parts stay apart: counted above).
      if (!deleted) {
        // Live: every message through its entry.
        EXPECT_EQ(a.own, folder.expected.size());
        if (!c.longer_filler) {
          EXPECT_EQ(row.missing, 0u);
        }
      }
    }
  }
}

// A folder written first-fit into the holes between fillers, the fillers
// deleted after: its messages are under its own entry, never a filler's.
TEST(Attribution, AFolderInFillersHolesIsNeverAFillers) {
  FillerRows({"filler holes", 6151, 3, 500, 40, true, false});
}

// A filler longer than the folder, itself written in pieces and deleted;
// the folder written after it first-fit into the same holes: the filler's
// entry names the folder's clusters at the folder's own offsets (on NTFS
// its record keeps the very runs the folder now fills). Its messages are
// the folder's, never the filler's.
TEST(Attribution, ALongerFillersOldPiecesAreNotItsContent) {
  FillerRows({"a longer filler's pieces", 7717, 7, 800, 30, false, true});
}

}  // namespace
}  // namespace image_test
