#include "fs_search.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace tabrix_image {
namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// What one place needs read: a boot sector, or a superblock 1024 bytes on.
constexpr std::size_t kSpan = 1024 + sizeof(ext_superblock_layout::Superblock);

std::uint64_t Le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool Bytes(const tabrix::Source& media, std::uint64_t at, void* out, std::size_t n) {
  return media.Read(at, out, n).bytes == n;
}

// Whether a FAT's first entry lies at `at`: the media byte, then all ones.
bool FatStartsAt(const tabrix::Source& media, std::uint64_t at, unsigned media_byte) {
  unsigned char e[4] = {};
  if (!Bytes(media, at, e, 3)) return false;
  return e[0] == media_byte && e[0] >= 0xF0 && e[1] == 0xFF && e[2] == 0xFF;
}

bool MftAt(const tabrix::Source& media, std::uint64_t at) {
  char magic[4] = {};
  return Bytes(media, at, magic, 4) && std::memcmp(magic, "FILE", 4) == 0;
}

// "a FAT", "an NTFS": as the names are spoken.
std::string Article(FsKind kind) {
  return kind == FsKind::kFat || kind == FsKind::kUfs ? "a " : "an ";
}

std::string Where(std::uint64_t at, const std::string& place) {
  return "at byte " + std::to_string(at) + " (" + place + ")";
}

// A volume whose boot sector (or its copy) lies at `at`, its other
// structures where the sector says: the FAT, the MFT. Unchecked sectors
// that merely carry a signature are not volumes.
std::optional<FoundVolume> BootAt(const tabrix::Source& media, std::uint64_t at,
                                  const unsigned char* s, const std::string& place) {
  const std::uint64_t size = media.size();
  auto volume = [&](FsKind kind, std::uint64_t start, std::uint64_t length, std::uint32_t sector,
                    bool copy) {
    FoundVolume v;
    v.offset = start;
    v.length = std::min(length, size - start);
    v.kind = kind;
    v.sector = sector;
    if (copy) v.boot_copy = at;
    v.why = (copy ? "the copy of " : "") + Article(kind) + FsKindName(kind) + " boot sector " +
            Where(at, place) + (copy ? ", its boot sector gone" : "");
    return v;
  };
  if (std::memcmp(s + 3, ntfs_boot_layout::kOem, 8) == 0) {
    ntfs_boot_layout::BootSector b;
    std::memcpy(&b, s, sizeof b);
    if (!NtfsDamage(b).empty()) return std::nullopt;
    const std::uint64_t sector = Le(b.bytes_per_sector, 2);
    const std::uint64_t cluster = b.sectors_per_cluster <= 128
                                      ? sector * b.sectors_per_cluster
                                      : std::uint64_t{1} << (256 - b.sectors_per_cluster);
    const std::uint64_t total = Le(b.total_sectors, 8);
    const std::uint64_t mft = Le(b.mft_cluster, 8) * cluster;
    // The copy lies in the volume's last sector, past the count.
    const std::uint64_t length = (total + 1) * sector;
    if (MftAt(media, at + mft)) return volume(FsKind::kNtfs, at, length, sector, false);
    if (at >= total * sector && MftAt(media, at - total * sector + mft)) {
      return volume(FsKind::kNtfs, at - total * sector, length, sector, true);
    }
    return std::nullopt;
  }
  if (std::memcmp(s + 3, ntfs_boot_layout::kExfatOem, 8) == 0) {
    const unsigned shift = s[ntfs_boot_layout::kExfatSectorShiftAt];
    if (shift < 9 || shift > 12) return std::nullopt;
    const std::uint64_t sector = std::uint64_t{1} << shift;
    const std::uint64_t length = Le(s + ntfs_boot_layout::kExfatVolumeLengthAt, 8) << shift;
    const std::uint64_t fat = Le(s + ntfs_boot_layout::kExfatFatOffsetAt, 4) << shift;
    if (length == 0) return std::nullopt;
    if (FatStartsAt(media, at + fat, 0xF8)) {
      return volume(FsKind::kExfat, at, length, static_cast<std::uint32_t>(sector), false);
    }
    const std::uint64_t back = ntfs_boot_layout::kExfatCopySector * sector;
    if (at >= back && FatStartsAt(media, at - back + fat, 0xF8)) {
      return volume(FsKind::kExfat, at - back, length, static_cast<std::uint32_t>(sector), true);
    }
    return std::nullopt;
  }
  fat_boot_layout::BootSector b;
  std::memcpy(&b, s, sizeof b);
  if (!FatSignature(b) || !FatDamage(b).empty()) return std::nullopt;
  const std::uint64_t sector = Le(b.bytes_per_sector, 2);
  std::uint64_t sectors = Le(b.total_sectors_16, 2);
  if (sectors == 0) sectors = Le(b.total_sectors_32, 4);
  const std::uint64_t fat = Le(b.reserved_sectors, 2) * sector;
  if (FatStartsAt(media, at + fat, b.media)) {
    return volume(FsKind::kFat, at, sectors * sector, static_cast<std::uint32_t>(sector), false);
  }
  const bool fat32 = Le(b.fat_sectors_16, 2) == 0;
  const std::uint64_t back = Le(s + fat_boot_layout::kBackupSectorAt, 2) * sector;
  if (fat32 && back != 0 && at >= back && FatStartsAt(media, at - back + fat, b.media)) {
    return volume(FsKind::kFat, at - back, sectors * sector, static_cast<std::uint32_t>(sector),
                  true);
  }
  return std::nullopt;
}

// An ext2/3/4 volume whose first byte is `at`: its primary superblock 1024
// bytes on (a group's backup copy says its group and is left out).
std::optional<FoundVolume> SuperblockAt(const tabrix::Source& media, std::uint64_t at,
                                        const unsigned char* s, const std::string& place) {
  ext_superblock_layout::Superblock sb;
  std::memcpy(&sb, s, sizeof sb);
  if (std::memcmp(sb.magic, ext_superblock_layout::kMagic, 2) != 0) return std::nullopt;
  if (!ExtDamage(sb).empty() || Le(sb.group_info, 2) != 0) return std::nullopt;
  const std::uint64_t block = std::uint64_t{1024} << Le(sb.log_block_size, 4);
  std::uint64_t blocks = Le(sb.blocks_count_lo, 4);
  if ((Le(sb.feature_incompat, 4) & ext_superblock_layout::kIncompat64Bit) != 0) {
    blocks |= Le(sb.blocks_count_hi, 4) << 32;
  }
  FoundVolume v;
  v.offset = at;
  v.length = std::min(blocks * block, media.size() - at);
  v.kind = FsKind::kExt;
  v.why = "an ext2/3/4 superblock " + Where(at + ext_superblock_layout::kOffset, place);
  return v;
}

// A table of an extended partition (an EBR): its first entry a logical
// partition at `at` plus its start, its second (if any) the next table,
// its last two empty. Returns {logical partition's start, next table's
// start relative to the first table, or 0}.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ExtendedTable(const unsigned char* s) {
  if (s[510] != 0x55 || s[511] != 0xAA) return std::nullopt;
  const unsigned char* e = s + 446;
  for (int i = 32; i < 64; ++i) {
    if (e[i] != 0) return std::nullopt;
  }
  const auto link = [](unsigned t) { return t == 0x05 || t == 0x0F || t == 0x85; };
  if ((e[0] != 0 && e[0] != 0x80) || e[4] == 0 || link(e[4])) return std::nullopt;
  const std::uint64_t start = Le(e + 8, 4), count = Le(e + 12, 4);
  if (start == 0 || count == 0) return std::nullopt;
  std::uint64_t next = 0;
  if (e[16 + 4] != 0) {
    if (!link(e[16 + 4]) || (e[16] != 0 && e[16] != 0x80)) return std::nullopt;
    next = Le(e + 16 + 8, 4) * kSector;
  }
  return std::make_pair(start * kSector, next);
}

class Searcher {
 public:
  Searcher(const tabrix::Source& media, const std::function<bool()>& keep_going)
      : media_(media), keep_going_(keep_going) {}

  // Tries the volume whose first byte (or whose copy) may be at `at`.
  void Try(std::uint64_t at, const std::string& place) {
    if (at >= media_.size() || hits_.count(at) != 0) return;
    unsigned char s[kSpan] = {};
    const std::size_t got = media_.Read(at, s, sizeof s).bytes;
    if (got >= 512) TryBytes(at, s, got, place);
  }

  void TryBytes(std::uint64_t at, const unsigned char* s, std::size_t got,
                const std::string& place) {
    if (std::optional<FoundVolume> v = BootAt(media_, at, s, place)) {
      hits_.insert(at);
      Add(std::move(*v));
    }
    if (got >= kSpan) {
      if (std::optional<FoundVolume> v = SuperblockAt(media_, at, s + 1024, place)) {
        hits_.insert(at);
        Add(std::move(*v));
      }
    }
    if (auto t = ExtendedTable(s)) {
      hits_.insert(at);
      tables_.emplace(at, *t);
    }
  }

  // The logical partitions the extended partitions' tables found name, and
  // the tables their links lead to (measured from the chain's first).
  void FollowTables() {
    std::set<std::uint64_t> seen;
    std::vector<std::uint64_t> todo;
    for (const auto& t : tables_) todo.push_back(t.first);
    const std::uint64_t first = tables_.empty() ? 0 : tables_.begin()->first;
    while (!todo.empty() && seen.size() < 256) {
      const std::uint64_t at = todo.back();
      todo.pop_back();
      if (!seen.insert(at).second) continue;
      auto it = tables_.find(at);
      if (it == tables_.end()) {
        unsigned char s[512] = {};
        if (!Bytes(media_, at, s, sizeof s)) continue;
        auto t = ExtendedTable(s);
        if (!t) continue;
        it = tables_.emplace(at, *t).first;
      }
      Try(at + it->second.first, "a logical partition an extended partition's table at byte " +
                                     std::to_string(at) + " names");
      if (it->second.second != 0) todo.push_back(first + it->second.second);
    }
  }

  // Every sector outside the volumes found, until `until`.
  void Sweep(std::chrono::steady_clock::time_point until, FsSearch& out) {
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<unsigned char> buf(kChunk + kSpan);
    for (std::uint64_t at = 0; at < media_.size();) {
      if (!keep_going_() || std::chrono::steady_clock::now() >= until) {
        out.sweep_cut = at < media_.size();
        return;
      }
      if (const FoundVolume* v = Inside(at)) {
        at = v->offset + std::max<std::uint64_t>(v->length, kSector);
        at = (at + kSector - 1) / kSector * kSector;
        continue;
      }
      const std::size_t got = media_.Read(at, buf.data(), buf.size()).bytes;
      for (std::size_t i = 0; i < kChunk && i + 512 <= got; i += kSector) {
        const unsigned char* s = buf.data() + i;
        const bool boot = (s[510] == 0x55 && s[511] == 0xAA) ||
                          std::memcmp(s + 3, ntfs_boot_layout::kOem, 8) == 0 ||
                          std::memcmp(s + 3, ntfs_boot_layout::kExfatOem, 8) == 0;
        const bool super = i + kSpan <= got &&
                           std::memcmp(s + 1024 + 0x38, ext_superblock_layout::kMagic, 2) == 0;
        if ((boot || super) && hits_.count(at + i) == 0) {
          TryBytes(at + i, s, got - i, "found sector by sector");
        }
      }
      out.sweep_done = std::min<std::uint64_t>(at + kChunk, media_.size());
      at += kChunk;
    }
  }

  // Ascending; a volume starting inside one before it (a disk image kept in
  // a file of it, a boot sector's copy) is not this disk's.
  std::vector<FoundVolume> Volumes() const {
    std::vector<FoundVolume> all = found_;
    std::stable_sort(all.begin(), all.end(), [](const FoundVolume& a, const FoundVolume& b) {
      return a.offset != b.offset ? a.offset < b.offset : !a.boot_copy && b.boot_copy;
    });
    std::vector<FoundVolume> out;
    for (FoundVolume& v : all) {
      if (!out.empty() && v.offset < out.back().offset + out.back().length) continue;
      out.push_back(std::move(v));
    }
    return out;
  }

 private:
  void Add(FoundVolume v) {
    if (v.length < 8 * kSector) return;
    found_.push_back(std::move(v));
  }
  const FoundVolume* Inside(std::uint64_t at) const {
    for (const FoundVolume& v : found_) {
      if (at >= v.offset && at < v.offset + v.length) return &v;
    }
    return nullptr;
  }

  const tabrix::Source& media_;
  const std::function<bool()>& keep_going_;
  // Where something was found: tried once (the first place's words kept).
  std::set<std::uint64_t> hits_;
  std::vector<FoundVolume> found_;
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> tables_;
};

}  // namespace

FsSearch SearchFileSystems(const tabrix::Source& media, const FsSearchLimits& limits,
                           const std::function<bool()>& keep_going) {
  const auto start = std::chrono::steady_clock::now();
  Searcher s(media, keep_going);
  FsSearch out;
  const std::uint64_t sectors = media.size() / kSector;
  // The aligned places of a huge disk are many: asked now and then whether
  // to go on.
  std::uint64_t steps = 0;
  const auto go = [&] {
    if (out.aligned_cut) return false;
    if (++steps % 1024 != 0) return true;
    if (!keep_going() || std::chrono::steady_clock::now() - start >= limits.aligned_time) {
      out.aligned_cut = true;
    }
    return !out.aligned_cut;
  };
  s.Try(63 * kSector, "sector 63");
  for (std::uint64_t m = 0; m < media.size() && go(); m += kMiB) {
    s.Try(m, "a 1 MiB boundary");
    // An NTFS boot sector's copy in the last sector before the boundary.
    if (m != 0) s.Try(m - kSector, "the sector before a 1 MiB boundary");
  }
  // The cylinders of the geometries old disks were given: logical
  // partitions start a track after a cylinder's start, their tables at it.
  const std::uint64_t heads[] = {16, 32, 64, 128, 240, 255};
  const auto place = [](std::uint64_t h) {
    return "a cylinder boundary of " + std::to_string(h) + " heads";
  };
  for (std::uint64_t h : heads) {
    for (std::uint64_t c = h * 63; c < sectors && go(); c += h * 63) {
      s.Try((c + 63) * kSector, place(h) + " plus 63 sectors");
    }
  }
  for (std::uint64_t h : heads) {
    for (std::uint64_t c = h * 63; c < sectors && go(); c += h * 63) {
      s.Try(c * kSector, place(h));
      s.Try((c - 1) * kSector, "the sector before " + place(h));
    }
  }
  s.FollowTables();
  s.Sweep(std::chrono::steady_clock::now() + limits.sweep_time, out);
  out.volumes = s.Volumes();
  return out;
}

}  // namespace tabrix_image
