/*
 * Lists a disk image's partitions and walks the file systems in them, with the parsing done in
 * child processes so that a failure costs a note and not the scan. ReadVolumes first runs
 * PartitionJob in a child; without a table it takes the disk as one partition or searches for lost
 * volumes. It then probes the partitions for candidates and runs FileSystemJob where one looks
 * whole. A job answers in bytes: failure words first, empty on success, then its payload, then the
 * known areas. The parent has to read these in the order they were written.
 */
#include "file_systems.h"

#include <algorithm>
#include <optional>

#include "child_process.h"
#include "devices.h"
#include "fs_search.h"
#include "fs_signatures.h"
#include "fs_walk.h"
#include "fs_wire.h"
#include "image_state.h"
#include "space.h"
#include "tsk_bridge.h"

namespace tabrix_image {
namespace {

// Lets a unique_ptr own the volume system, so PartitionJob closes it when its inner block ends,
// before the image it was opened on goes out of scope.
struct VsCloser {
  void operator()(TSK_VS_INFO* vs) const {
    if (vs != nullptr) tsk_vs_close(vs);
  }
};

// A file system's read may take longer and hold more the more the
// partition holds; a small one that takes more is hostile.
ChildLimits LimitsFor(std::uint64_t bytes) {
  ChildLimits limits;
  // Whole 32 MiB steps add a second each, so a smaller partition gets the bare 10. For 1 GiB: 10 +
  // 32 = 42 CPU seconds, 128 + 128 = 256 MiB of memory and 4 * 42 + 30 = 198 seconds of wall time,
  // which leaves room for waiting on a slow disk.
  limits.cpu_seconds = 10 + bytes / (std::uint64_t{32} << 20);
  limits.memory = (std::uint64_t{128} << 20) + bytes / 8;
  limits.wall_seconds = 4 * limits.cpu_seconds + 30;
  limits.most_result = limits.memory;
  return limits;
}

// What the child must not ask: the mapfile's areas and what the parent
// already knows unreadable.
std::vector<tabrix::ByteRun> Avoid(const Image& image) {
  // The two lists may overlap; they go through one Space, whose runs are what the child is given.
  Space s;
  for (const tabrix::ByteRun& r : image.unrescued()) s.Add(r.offset, r.length);
  for (const tabrix::ByteRun& r : image.unread()) s.Add(r.offset, r.length);
  return s.Runs();
}

// In the child: the partition table's entries, unnamed, as the volume
// system gives them.
std::string PartitionJob(const Image& image, const std::vector<tabrix::ByteRun>& avoid) {
  wire::Writer out;
  tabrix::Result<ChildMedia> media = OpenMediaInChild(image, avoid);
  if (!media.ok()) {
    out.Str(media.status().words());
    return out.Take();
  }
  // Empty words tell the parent that the media opened and that the payload follows. From here on
  // nothing is reported as a failure: an image that does not open in the library comes back as no
  // table.
  out.Str("");
  TskImage tsk = OpenTskImage(media->source);
  std::vector<Partition> parts;
  bool table = false;
  if (tsk) {
    // A GPT first: detecting opens its protective MBR as a DOS table too,
    // and the image library leaks what that open made when it settles on
    // the GPT.
    std::unique_ptr<TSK_VS_INFO, VsCloser> vs(tsk_vs_open(tsk.get(), 0, TSK_VS_TYPE_GPT));
    if (!vs) {
      // Clears what the failed GPT attempt left in the library's error state before the second
      // attempt.
      tsk_error_reset();
      vs.reset(tsk_vs_open(tsk.get(), 0, TSK_VS_TYPE_DETECT));
    }
    tsk_error_reset();
    if (vs) {
      table = true;
      for (TSK_PNUM_T i = 0; i < vs->part_count; ++i) {
        const TSK_VS_PART_INFO* part = tsk_vs_part_get(vs.get(), i);
        // The library also lists gaps and the table's own sectors as entries; those flagged
        // allocated are the partitions.
        if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
        Partition p;
        // The library counts in blocks, the rest of this code in bytes: a start of 2048 with
        // 512-byte blocks becomes 1048576.
        p.offset = static_cast<std::uint64_t>(part->start) * vs->block_size;
        p.length = static_cast<std::uint64_t>(part->len) * vs->block_size;
        p.description = part->desc != nullptr ? part->desc : "";
        parts.push_back(p);
      }
    }
  }
  // Sent apart from the list, since a table with no allocated entry is not the same as no table:
  // the latter alone makes ReadVolumes take the disk as one.
  out.Bool(table);
  WritePartitions(parts, out);
  WriteKnownAreas(media->image, out);
  return out.Take();
}

// Where a found volume's boot sector is gone, its copy stands in for it.
struct BootCopy {
  // An offset on the media, not within the partition.
  std::uint64_t at = 0;
  std::uint32_t sector = 512;
};

// The partition's bytes, the boot sector's copy in its first sector if
// `copy` says so.
tabrix::Source VolumeSource(const tabrix::Source& media, const Partition& p,
                            const std::optional<BootCopy>& copy) {
  const tabrix::Source whole = tabrix::Source::FromRange(media, p.offset, p.length);
  // The copy needs bytes after it to join to; this test also keeps the subtraction below from
  // wrapping. With a 512-byte sector, a 1 MiB partition becomes 512 bytes of copy and 1048064 of
  // its own, so its length and all later offsets stay as they were.
  if (!copy || p.length <= copy->sector) return whole;
  return tabrix::Source::FromDevice(std::make_shared<ConcatDevice>(std::vector<tabrix::Source>{
      tabrix::Source::FromRange(media, copy->at, copy->sector),
      tabrix::Source::FromRange(media, p.offset + copy->sector, p.length - copy->sector)}));
}

// In the child: one file system.
std::string FileSystemJob(const Image& image, const std::vector<tabrix::ByteRun>& avoid,
                          const Partition& where, const std::optional<BootCopy>& copy,
                          const std::vector<FsKind>& kinds, std::uint64_t memory) {
  wire::Writer out;
  tabrix::Result<ChildMedia> media = OpenMediaInChild(image, avoid);
  if (!media.ok()) {
    out.Str(media.status().words());
    return out.Take();
  }
  out.Str("");
  FsWalkLimits limits;
  // Copied content comes back through the pipe: a share of what the child
  // may hold.
  limits.most_copied = std::min<std::uint64_t>(limits.most_copied, memory / 4);
  // The cap for one file must not exceed the cap for all of them, which was just lowered. With 256
  // MiB of memory the total is at most 64 MiB, and so is a single file.
  limits.most_copied_file = std::min(limits.most_copied_file, limits.most_copied);
  limits.unreadable = avoid;
  const FsWalk walk =
      WalkFileSystem(VolumeSource(media->source, where, copy), where, kinds, limits);
  WriteWalk(walk, out);
  WriteKnownAreas(media->image, out);
  return out.Take();
}

// Runs are half open: one at 512 of length 512 holds 512 to 1023. Comparing the distance from the
// start, once `at` is known not to lie before it, avoids a sum that could overflow.
bool Within(const std::vector<tabrix::ByteRun>& runs, std::uint64_t at) {
  return std::any_of(runs.begin(), runs.end(), [&](const tabrix::ByteRun& r) {
    return at >= r.offset && at - r.offset < r.length;
  });
}

// Which metadata failed, which file it held, and that the space it held
// is carved.
void LostMetadataNotes(const Image& image, const std::string& partition, const FileSystemView& view,
                       std::vector<std::string>& notes) {
  if (view.lost.empty()) return;
  const bool ntfs = view.type.find("ntfs") != std::string::npos;
  std::size_t told = 0;
  for (const LostMetadata& l : view.lost) {
    // Eight names are told in full. The ninth turns into a count of the rest, so 20 lost names
    // give 8 notes and "and 12 more"; the subtraction cannot wrap, as a ninth entry exists. The
    // note on unclaimed bytes still follows the break.
    if (++told > 8) {
      notes.push_back(partition + ": and " + std::to_string(view.lost.size() - 8) +
                      " more names whose metadata could not be read");
      break;
    }
    // An empty path is the root directory, and a trailing slash marks the others. For these the
    // note speaks of entries and gives no record number.
    const bool directory = l.path.empty() || l.path.back() == '/';
    std::string what = directory ? "the directory's entries"
                                 : (ntfs ? "MFT record " : "inode ") + std::to_string(l.inode);
    if (l.at) {
      what += " at byte " + std::to_string(*l.at);
      if (Within(image.unrescued(), *l.at)) {
        what += ", in a sector the mapfile marks unrescued";
      } else if (Within(image.unread(), *l.at)) {
        what += ", in a sector that could not be read";
      }
    }
    notes.push_back(partition + ": the metadata of /" + l.path + " (" + what +
                    ") could not be read: " + l.why);
  }
  std::uint64_t bytes = 0;
  for (const tabrix::ByteRun& r : view.unclaimed) bytes += r.length;
  const bool fat = view.type.find("fat") != std::string::npos;
  notes.push_back(partition + ": " + std::to_string(bytes) + " bytes the " +
                  (fat ? "FAT" : "allocation bitmap") +
                  " marks used that no readable record claims; carved");
}

tabrix::Status Stopped() {
  return tabrix::Status(tabrix::ErrorCode::kCancelled, "the scan was stopped");
}

}  // namespace

tabrix::Result<VolumeLayout> ReadVolumes(const Image& image,
                                         const std::function<bool()>& keep_going) {
  const tabrix::Source& media = image.source();
  VolumeLayout layout;

  std::vector<Partition> parts;
  bool table = false;
  {
    // The table's reader gets the base limits whatever the disk's size: 10 CPU seconds, 128 MiB
    // and 70 seconds of wall time.
    ChildLimits limits = LimitsFor(0);
    const std::vector<tabrix::ByteRun> avoid = Avoid(image);
    const ChildResult child =
        RunInChild([&] { return PartitionJob(image, avoid); }, limits, keep_going);
    // A stop ends the whole scan, while a failed child only leaves a note and lets the disk be
    // read as one.
    if (child.end == ChildResult::End::kStopped) return Stopped();
    if (child.end == ChildResult::End::kFailed) {
      layout.notes.push_back("the partition table could not be read: " + child.why +
                             "; the disk is read as one");
    } else {
      wire::Reader in(child.bytes);
      const std::string failed = in.Str();
      if (!failed.empty()) {
        layout.notes.push_back("the partition table could not be read: " + failed);
      } else {
        table = in.Bool();
        // The known areas lie behind the partitions in the bytes, so they are adopted only once
        // the partitions have parsed.
        if (!ReadPartitions(in, parts) || !AdoptKnownAreas(image, in)) {
          layout.notes.push_back(
              "the partition table could not be read: its reader's result is garbled");
          // A garbled result may have left some partitions behind; both are put back so that the
          // fallback below starts as if no table had been found.
          table = false;
          parts.clear();
        }
      }
    }
  }
  // Filled only by the search below, one entry for each found volume in step with `parts`;
  // otherwise it stays empty, which is why the loop checks the index.
  std::vector<std::optional<BootCopy>> copies;  // by partition
  if (!table) {
    parts = {Partition{"disk", 0, media.size(), "", "no partition table"}};
    const std::vector<FsCandidate> whole = FsCandidates("", media);
    // One undamaged candidate is enough to keep the disk whole. An empty list or damaged
    // candidates alone lead to the search, and if that finds nothing the "disk" partition stays.
    if (std::none_of(whole.begin(), whole.end(),
                     [](const FsCandidate& c) { return c.damaged.empty(); })) {
      // No table and no file system at the disk's start: the table may be
      // what was lost. The file systems' own first sectors say where they
      // were.
      const FsSearch search = SearchFileSystems(media, FsSearchLimits{}, keep_going);
      // The search takes `keep_going` too, so its result may be partial after a stop; asking again
      // keeps that from passing for a full layout.
      if (!keep_going()) return Stopped();
      if (search.aligned_cut) {
        layout.notes.push_back(
            "disk: the search for file systems at aligned places stopped, out of time");
      }
      if (search.sweep_cut) {
        layout.notes.push_back(
            "disk: the search for file systems sector by sector stopped at byte " +
            std::to_string(search.sweep_done) + " of " + std::to_string(media.size()) +
            ", out of time");
      }
      if (!search.volumes.empty()) {
        parts.clear();
        for (const FoundVolume& v : search.volumes) {
          Partition p;
          p.name = "found" + std::to_string(parts.size() + 1);
          p.offset = v.offset;
          p.length = v.length;
          p.description = std::string(FsKindName(v.kind)) + ", found without a partition table";
          layout.notes.push_back(p.name + ": no partition table; " + v.why +
                                 ", read as a partition at byte " + std::to_string(v.offset) +
                                 " of " + std::to_string(v.length) + " bytes");
          parts.push_back(p);
          copies.push_back(v.boot_copy ? std::optional<BootCopy>(BootCopy{*v.boot_copy, v.sector})
                                       : std::nullopt);
        }
      }
    }
  } else {
    int number = 0;
    for (Partition& p : parts) p.name = "p" + std::to_string(++number);
  }

  for (std::size_t i = 0; i < parts.size(); ++i) {
    Partition& p = parts[i];
    if (!keep_going()) return Stopped();
    // This comes before the clipping below, whose subtraction would wrap for an offset past the
    // end. The partition stays in the list with length 0.
    if (p.offset >= media.size()) {
      layout.notes.push_back(p.name + ": starts at byte " + std::to_string(p.offset) +
                             ", past the image's end; not read");
      p.length = 0;
      continue;
    }
    // On 1000 bytes of media, a partition at 900 of length 200 is cut to 100.
    if (p.length > media.size() - p.offset) {
      layout.notes.push_back(p.name + ": ends past the image's end; read to it");
      p.length = media.size() - p.offset;
    }
    bool same = false;
    // Compared after clipping, so two entries that differ only past the image's end count as the
    // same. The later one stays listed, but its file system is not read a second time.
    for (std::size_t j = 0; j < i && !same; ++j) {
      if (parts[j].offset == p.offset && parts[j].length == p.length) {
        layout.notes.push_back(p.name + ": the same space as " + parts[j].name + "; read once");
        same = true;
      }
    }
    if (same) continue;
    const std::optional<BootCopy> copy = i < copies.size() ? copies[i] : std::nullopt;
    const std::vector<FsCandidate> candidates =
        FsCandidates(p.description, VolumeSource(media, p, copy));
    std::vector<FsKind> kinds;
    // The first damaged candidate's words, used only if no undamaged one turns up.
    std::string damaged;
    for (const FsCandidate& c : candidates) {
      if (c.damaged.empty()) {
        kinds.push_back(c.kind);
      } else if (damaged.empty()) {
        // "its superblock counts 0 blocks" → "the ext2/3/4 superblock …"
        damaged = c.damaged.rfind("its ", 0) == 0
                      ? std::string("the ") + FsKindName(c.kind) + " " + c.damaged.substr(4)
                      : std::string(FsKindName(c.kind)) + ": " + c.damaged;
      }
    }
    const std::string carved = p.name == "disk" ? "" : "; carved whole";
    if (kinds.empty()) {
      if (!damaged.empty()) {
        layout.notes.push_back(p.name + ": this file system could not be read: " + damaged +
                               (p.name == "disk" ? "; carved" : carved));
      } else if (p.name == "disk") {
        layout.notes.push_back("disk: no partition table and no file system this build reads");
      } else {
        layout.notes.push_back(p.name + ": no file system this build reads" + carved);
      }
      continue;
    }
    const ChildLimits limits = LimitsFor(p.length);
    // Gathered anew for each partition, so that areas found unreadable since the last child
    // started are withheld from this one.
    const std::vector<tabrix::ByteRun> avoid = Avoid(image);
    const ChildResult child =
        RunInChild([&] { return FileSystemJob(image, avoid, p, copy, kinds, limits.memory); },
                   limits, keep_going);
    if (child.end == ChildResult::End::kStopped) return Stopped();
    // Failure can come from three places: the child's end, the words the job wrote first, or a
    // walk that finished without a view and says why in `refused`. Each leaves a note and moves on
    // to the next partition.
    std::string why = child.why;
    FsWalk walk;
    if (child.end == ChildResult::End::kDone) {
      wire::Reader in(child.bytes);
      why = in.Str();
      if (why.empty() && (!ReadWalk(in, walk) || !AdoptKnownAreas(image, in))) {
        why = "its reader's result is garbled";
        // Drops whatever was parsed before the garbling showed, so no half-read walk is used.
        walk = FsWalk{};
      }
    }
    if (!why.empty()) {
      layout.notes.push_back(p.name + ": this file system could not be read: " + why +
                             (p.name == "disk" ? "; carved" : carved));
      continue;
    }
    if (!walk.view) {
      layout.notes.push_back(p.name + ": this file system could not be read: " + walk.refused +
                             (p.name == "disk" ? "; carved" : carved));
      continue;
    }
    for (std::string& n : walk.notes) layout.notes.push_back(std::move(n));
    // The notes and the type are taken from the view before it is moved into the layout below.
    LostMetadataNotes(image, p.name, *walk.view, layout.notes);
    p.file_system = walk.view->type;
    layout.file_systems.push_back(std::move(*walk.view));
  }
  // Moved only after the loop, which holds references into `parts`. Partitions that could not be
  // read are handed over too.
  layout.partitions = std::move(parts);
  return layout;
}

}  // namespace tabrix_image
