#include "file_systems.h"

#include <algorithm>
#include <map>
#include <set>

#include "tsk_bridge.h"

namespace tabrix_image {
namespace {

// Resident or compressed content larger than this is not copied into
// memory; no folder file is kept that way in practice.
constexpr std::uint64_t kLargestCopied = 64u << 20;

struct FsCloser {
  void operator()(TSK_FS_INFO* fs) const {
    if (fs != nullptr) tsk_fs_close(fs);
  }
};
using FsHandle = std::unique_ptr<TSK_FS_INFO, FsCloser>;

struct VsCloser {
  void operator()(TSK_VS_INFO* vs) const {
    if (vs != nullptr) tsk_vs_close(vs);
  }
};

std::optional<std::int64_t> Time(time_t t) {
  if (t == 0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// The content runs of the file's default data attribute.
bool FileContent(TSK_FS_FILE* file, const TSK_FS_INFO* fs, FsFile& out) {
  const TSK_FS_ATTR* attr = tsk_fs_file_attr_get(file);
  if (attr == nullptr) {
    tsk_error_reset();
    return false;
  }
  const std::uint64_t size = attr->size < 0 ? 0 : static_cast<std::uint64_t>(attr->size);
  out.size = size;
  out.extent.size = size;
  const bool transformed = (attr->flags & (TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC)) != 0;
  if ((attr->flags & TSK_FS_ATTR_RES) != 0 || transformed ||
      (attr->flags & TSK_FS_ATTR_NONRES) == 0) {
    if (size > kLargestCopied) return false;
    // Kept inside the metadata or stored transformed: the file system's own
    // reader gives the bytes (through the same source), their place on the
    // media is not told.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    ssize_t got = size == 0 ? 0
                            : tsk_fs_file_read(file, 0, reinterpret_cast<char*>(bytes.data()),
                                               bytes.size(), TSK_FS_FILE_READ_FLAG_NONE);
    if (got < 0) {
      tsk_error_reset();
      return false;
    }
    bytes.resize(static_cast<std::size_t>(got));
    out.extent.runs.push_back({0, size, std::nullopt});
    out.bytes = std::move(bytes);
    return true;
  }
  const std::uint64_t block = fs->block_size;
  const std::uint64_t skip = attr->nrd.skiplen;
  const std::uint64_t init =
      attr->nrd.initsize < 0 ? 0 : static_cast<std::uint64_t>(attr->nrd.initsize);
  for (const TSK_FS_ATTR_RUN* r = attr->nrd.run; r != nullptr; r = r->next) {
    if (r->len == 0) continue;
    std::uint64_t from = r->offset * block;  // in the runs, skip included
    std::uint64_t length = r->len * block;
    std::optional<std::uint64_t> media;
    const bool nowhere =
        (r->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) != 0;
    if (!nowhere) media = static_cast<std::uint64_t>(fs->offset) + r->addr * block;
    if (from + length <= skip) continue;
    if (from < skip) {
      const std::uint64_t cut = skip - from;
      from += cut;
      length -= cut;
      if (media) *media += cut;
    }
    std::uint64_t file_offset = from - skip;
    if (file_offset >= size) break;
    length = std::min(length, size - file_offset);
    // Past the initialised length the file system gives zeros, whatever the
    // clusters hold.
    if (file_offset + length > init) {
      const std::uint64_t keep = init > file_offset ? init - file_offset : 0;
      if (keep != 0) out.extent.runs.push_back({file_offset, keep, media});
      out.extent.runs.push_back({file_offset + keep, length - keep, std::nullopt});
      continue;
    }
    out.extent.runs.push_back({file_offset, length, media});
  }
  return true;
}

struct WalkState {
  TSK_FS_INFO* fs;
  bool ntfs;
  std::map<std::uint64_t, FsFile> by_inode;
  std::set<std::uint64_t> seen_live_name;
};

TSK_WALK_RET_ENUM VisitName(TSK_FS_FILE* file, const char* parent, void* context) {
  auto& state = *static_cast<WalkState*>(context);
  if (file == nullptr || file->name == nullptr || file->meta == nullptr) return TSK_WALK_CONT;
  if (file->meta->type != TSK_FS_META_TYPE_REG) return TSK_WALK_CONT;
  const std::string name = file->name->name != nullptr ? file->name->name : "";
  const std::string dir = parent != nullptr ? parent : "";
  // NTFS's own metadata files at the root ($MFT, $LogFile …) hold no folder.
  if (state.ntfs && dir.empty() && !name.empty() && name[0] == '$') return TSK_WALK_CONT;
  const std::uint64_t inode = file->meta->addr;
  const bool live_name = (file->name->flags & TSK_FS_NAME_FLAG_ALLOC) != 0;
  auto it = state.by_inode.find(inode);
  if (it != state.by_inode.end()) {
    // One file under several names: the live name wins.
    if (live_name && state.seen_live_name.insert(inode).second) {
      it->second.path = dir + name;
    }
    return TSK_WALK_CONT;
  }
  FsFile f;
  f.path = dir + name;
  f.deleted = (file->meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0;
  f.inode = inode;
  f.times.modified = Time(file->meta->mtime);
  f.times.accessed = Time(file->meta->atime);
  f.times.changed = Time(file->meta->ctime);
  f.times.created = Time(file->meta->crtime);
  // Too small for a folder, unless it is a recycle bin's record of where
  // its files came from.
  const bool bin_record = name == "INFO2" || name == "info2" || name.rfind("$I", 0) == 0;
  if (file->meta->size < static_cast<TSK_OFF_T>(kSmallestFolder) && !bin_record) {
    return TSK_WALK_CONT;
  }
  if (!FileContent(file, state.fs, f)) return TSK_WALK_CONT;
  if (live_name) state.seen_live_name.insert(inode);
  state.by_inode.emplace(inode, std::move(f));
  return TSK_WALK_CONT;
}

struct BlockState {
  std::uint64_t base;
  std::uint64_t block;
  std::vector<tabrix::ByteRun>* runs;
};

TSK_WALK_RET_ENUM VisitBlock(const TSK_FS_BLOCK* b, void* context) {
  auto& state = *static_cast<BlockState*>(context);
  const std::uint64_t at = state.base + b->addr * state.block;
  auto& runs = *state.runs;
  if (!runs.empty() && runs.back().offset + runs.back().length == at) {
    runs.back().length += state.block;
  } else {
    runs.push_back({at, state.block});
  }
  return TSK_WALK_CONT;
}

// The file system at `offset`, if The Sleuth Kit reads one there.
std::optional<FileSystemView> ReadFileSystem(TSK_IMG_INFO* image, std::uint64_t offset,
                                             const std::string& partition,
                                             std::vector<std::string>& notes) {
  FsHandle fs(tsk_fs_open_img(image, static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT));
  if (!fs) {
    tsk_error_reset();
    return std::nullopt;
  }
  FileSystemView view;
  view.partition = partition;
  view.type = tsk_fs_type_toname(fs->ftype);
  view.offset = offset;
  view.length = static_cast<std::uint64_t>(fs->block_count) * fs->block_size;
  view.cluster = fs->block_size;
  if (TSK_FS_TYPE_ISFAT(fs->ftype)) {
    // The library counts FAT space in sectors; files are laid out in the
    // boot sector's clusters.
    unsigned char boot[512];
    if (tsk_img_read(image, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(boot),
                     sizeof boot) == static_cast<ssize_t>(sizeof boot)) {
      const std::uint64_t sector = boot[11] | boot[12] << 8;
      if (sector != 0 && boot[13] != 0) view.cluster = sector * boot[13];
    }
  }

  WalkState walk{fs.get(), TSK_FS_TYPE_ISNTFS(fs->ftype) != 0, {}, {}};
  if (tsk_fs_dir_walk(fs.get(), fs->root_inum,
                      static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(TSK_FS_DIR_WALK_FLAG_ALLOC |
                                                             TSK_FS_DIR_WALK_FLAG_UNALLOC |
                                                             TSK_FS_DIR_WALK_FLAG_RECURSE),
                      VisitName, &walk) != 0) {
    notes.push_back(partition +
                    ": the directory walk stopped early: " + TskError("no reason given"));
  }
  // Live files first, so that deleted ones are judged against what they claim.
  for (auto& [inode, f] : walk.by_inode) {
    (void)inode;
    if (!f.deleted) view.files.push_back(std::move(f));
  }
  for (auto& [inode, f] : walk.by_inode) {
    (void)inode;
    if (f.deleted) view.files.push_back(std::move(f));
  }

  BlockState blocks{offset, fs->block_size, &view.unallocated};
  if (tsk_fs_block_walk(fs.get(), fs->first_block, fs->last_block,
                        static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(TSK_FS_BLOCK_WALK_FLAG_UNALLOC |
                                                                 TSK_FS_BLOCK_WALK_FLAG_AONLY),
                        VisitBlock, &blocks) != 0) {
    notes.push_back(partition +
                    ": the free space could not be listed: " + TskError("no reason given"));
  }
  return view;
}

}  // namespace

VolumeLayout ReadVolumes(const tabrix::Source& media) {
  VolumeLayout layout;
  TskImage image = OpenTskImage(media);
  if (!image) {
    layout.notes.push_back("the image layer refused the media: " + TskError("no reason given"));
    return layout;
  }
  // A GPT first: detecting opens its protective MBR as a DOS table too, and
  // the image library leaks what that open made when it settles on the GPT.
  std::unique_ptr<TSK_VS_INFO, VsCloser> vs(tsk_vs_open(image.get(), 0, TSK_VS_TYPE_GPT));
  if (!vs) {
    tsk_error_reset();
    vs.reset(tsk_vs_open(image.get(), 0, TSK_VS_TYPE_DETECT));
  }
  if (!vs) {
    tsk_error_reset();
    Partition whole{"disk", 0, media.size(), "", "no partition table"};
    if (auto view = ReadFileSystem(image.get(), 0, whole.name, layout.notes)) {
      whole.file_system = view->type;
      layout.file_systems.push_back(std::move(*view));
    } else {
      layout.notes.push_back("disk: no partition table and no file system this build reads");
    }
    layout.partitions.push_back(whole);
    return layout;
  }
  int number = 0;
  for (TSK_PNUM_T i = 0; i < vs->part_count; ++i) {
    const TSK_VS_PART_INFO* part = tsk_vs_part_get(vs.get(), i);
    if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
    Partition p;
    p.name = "p" + std::to_string(++number);
    p.offset = static_cast<std::uint64_t>(part->start) * vs->block_size;
    p.length = static_cast<std::uint64_t>(part->len) * vs->block_size;
    p.description = part->desc != nullptr ? part->desc : "";
    if (auto view = ReadFileSystem(image.get(), p.offset, p.name, layout.notes)) {
      p.file_system = view->type;
      layout.file_systems.push_back(std::move(*view));
    } else {
      layout.notes.push_back(p.name + ": no file system this build reads; carved whole");
    }
    layout.partitions.push_back(p);
  }
  return layout;
}

}  // namespace tabrix_image
