#include "fs_walk.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "shown.h"
#include "space.h"
#include "tsk_bridge.h"

namespace tabrix_image {
namespace {

// Notes of one kind past this many are counted, not listed.
constexpr int kMostNotesOfAKind = 8;

struct FsCloser {
  void operator()(TSK_FS_INFO* fs) const {
    if (fs != nullptr) tsk_fs_close(fs);
  }
};
struct DirCloser {
  void operator()(TSK_FS_DIR* d) const {
    if (d != nullptr) tsk_fs_dir_close(d);
  }
};
struct FileCloser {
  void operator()(TSK_FS_FILE* f) const {
    if (f != nullptr) tsk_fs_file_close(f);
  }
};
using FileHandle = std::unique_ptr<TSK_FS_FILE, FileCloser>;

TSK_FS_TYPE_ENUM TskType(FsKind kind) {
  switch (kind) {
    case FsKind::kNtfs:
      return TSK_FS_TYPE_NTFS_DETECT;
    case FsKind::kExfat:
      return TSK_FS_TYPE_EXFAT;
    case FsKind::kFat:
      return TSK_FS_TYPE_FAT_DETECT;
    case FsKind::kExt:
      return TSK_FS_TYPE_EXT_DETECT;
    case FsKind::kHfs:
      return TSK_FS_TYPE_HFS_DETECT;
    case FsKind::kIso9660:
      return TSK_FS_TYPE_ISO9660_DETECT;
    case FsKind::kUfs:
      return TSK_FS_TYPE_FFS_DETECT;
  }
  return TSK_FS_TYPE_UNSUPP;
}

std::optional<std::int64_t> Time(time_t t) {
  if (t == 0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

class Walker {
 public:
  Walker(TSK_FS_INFO* fs, const Partition& where, const FsWalkLimits& limits,
         std::vector<std::string>& notes)
      : fs_(fs),
        where_(where),
        limits_(limits),
        ntfs_(TSK_FS_TYPE_ISNTFS(fs->ftype) != 0),
        notes_(notes) {}

  // Empty, or why the root directory cannot be read (then nothing the
  // file system holds can be told apart from its free space).
  std::string Directories();
  void Orphans();
  void FreeSpace(std::vector<tabrix::ByteRun>& out);
  // Live files first, so that deleted ones are judged against what they
  // claim.
  std::vector<FsFile> Files();
  void FlushCounts();
  // Where live names' metadata could not be read: the space the allocation
  // bitmap marks used that no readable metadata claims (a lost record's
  // file is there), and the names.
  void Unclaimed(FileSystemView& view);

 private:
  struct Dir {
    TSK_INUM_T inum;
    std::string path;  // "Mail/", "" for the root
    unsigned depth;
  };
  using Key = std::pair<std::uint64_t, std::uint32_t>;  // inode, attribute

  void Walk(const Dir& dir);
  std::uint64_t DirKey(TSK_FS_FILE* dir);
  void VisitFile(TSK_FS_FILE* file, const std::string& dir, const std::string& name,
                 bool live_name);
  void VisitAttribute(TSK_FS_FILE* file, const TSK_FS_ATTR* attr, const std::string& path,
                      bool live_name, bool bin_record);
  bool Content(const TSK_FS_ATTR* attr, const std::string& path, FsFile& out);
  void Note(int kind, const std::string& words);
  // FAT: a directory whose entries lie in unreadable sectors reads as
  // holding fewer names; what they named is lost metadata.
  void UnreadableEntries(const Dir& dir);

  TSK_FS_INFO* fs_;
  const Partition& where_;
  const FsWalkLimits& limits_;
  const bool ntfs_;
  std::vector<std::string>& notes_;
  std::map<Key, FsFile> files_;
  std::set<Key> live_named_;
  std::set<std::uint64_t> dirs_;
  std::deque<Dir> live_, deleted_;
  std::uint64_t copied_ = 0;
  std::map<int, int> notes_of_kind_;
  std::vector<LostMetadata> lost_;
};

enum NoteKind { kSizeNote, kCopyNote, kDirNote, kDeepNote, kReadNote };

void Walker::Note(int kind, const std::string& words) {
  if (++notes_of_kind_[kind] <= kMostNotesOfAKind) notes_.push_back(where_.name + ": " + words);
}

void Walker::FlushCounts() {
  for (const auto& [kind, n] : notes_of_kind_) {
    (void)kind;
    if (n > kMostNotesOfAKind) {
      notes_.push_back(where_.name + ": and " + std::to_string(n - kMostNotesOfAKind) +
                       " more of the kind just said");
    }
  }
}

// Where the attribute's bytes lie in the partition, or its bytes where
// they are kept inside the metadata or stored transformed.
bool Walker::Content(const TSK_FS_ATTR* attr, const std::string& path, FsFile& out) {
  const std::uint64_t block = fs_->block_size;
  const bool resident =
      (attr->flags & TSK_FS_ATTR_RES) != 0 || (attr->flags & TSK_FS_ATTR_NONRES) == 0;
  const bool transformed = (attr->flags & (TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC)) != 0;
  const std::uint64_t skip = resident ? 0 : attr->nrd.skiplen;
  // What the file system places: the end of its runs (of its buffer, kept
  // inside the metadata).
  std::uint64_t placed = 0;
  if (resident) {
    placed = attr->rd.buf_size;
  } else {
    for (const TSK_FS_ATTR_RUN* r = attr->nrd.run; r != nullptr; r = r->next) {
      if ((r->flags & TSK_FS_ATTR_RUN_FLAG_FILLER) != 0 || r->len == 0) continue;
      if (r->offset > where_.length / block || r->len > where_.length / block) continue;
      placed = std::max<std::uint64_t>(placed, (r->offset + r->len) * block);
    }
    placed = placed > skip ? placed - skip : 0;
  }
  // A size no file in this partition can have (2^64 - 1 reads as -1): the
  // file is what the file system places, no more than the partition.
  std::uint64_t size = static_cast<std::uint64_t>(attr->size);
  if (attr->size < 0 || size > where_.length) {
    const std::uint64_t told = size;
    size = std::min(placed, where_.length);
    Note(kSizeNote, Shown(path) + ": its size field says " + std::to_string(told) +
                        " bytes; read as the " + std::to_string(size) + " its clusters hold");
  }
  out.size = size;
  out.extent.size = size;
  out.extent.runs.clear();

  if (resident || transformed) {
    const char* how = resident ? "kept in its metadata" : "stored compressed or encrypted";
    if (size > limits_.most_copied_file || copied_ + size > limits_.most_copied) {
      Note(kCopyNote, Shown(path) + ": " + how + ", " + std::to_string(size) +
                          " bytes: past what is read into memory, not read");
      return false;
    }
    // The file system's own reader gives the bytes (through the same
    // source); their place on the media is not told.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0
                                  : tsk_fs_attr_read(attr, 0, reinterpret_cast<char*>(bytes.data()),
                                                     bytes.size(), TSK_FS_FILE_READ_FLAG_NONE);
    if (got < 0) {
      Note(kReadNote,
           Shown(path) + ": " + how + ", and could not be read: " + TskError("no reason given"));
      return false;
    }
    bytes.resize(static_cast<std::size_t>(got));
    copied_ += bytes.size();
    out.extent.runs.push_back({0, size, std::nullopt});
    out.bytes = std::move(bytes);
    return true;
  }

  std::uint64_t init =
      attr->nrd.initsize < 0 ? size : static_cast<std::uint64_t>(attr->nrd.initsize);
  init = std::min(init, size);
  for (const TSK_FS_ATTR_RUN* r = attr->nrd.run; r != nullptr; r = r->next) {
    if (r->len == 0) continue;
    // Runs that say more blocks than the partition holds place nothing.
    if (r->offset > where_.length / block || r->len > where_.length / block) continue;
    std::uint64_t from = r->offset * block;  // in the runs, skip included
    std::uint64_t length = r->len * block;
    std::optional<std::uint64_t> media;
    const bool nowhere =
        (r->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) != 0;
    if (!nowhere && r->addr <= where_.length / block) media = r->addr * block;
    if (from + length <= skip) continue;
    if (from < skip) {
      const std::uint64_t cut = skip - from;
      from += cut;
      length -= cut;
      if (media) *media += cut;
    }
    const std::uint64_t file_offset = from - skip;
    if (file_offset >= size) break;
    length = std::min(length, size - file_offset);
    // Never past the partition: what lies beyond it is no part of this
    // file system's file.
    std::uint64_t inside = length;
    if (media) inside = *media >= where_.length ? 0 : std::min(length, where_.length - *media);
    const auto add = [&](std::uint64_t at, std::uint64_t n, std::optional<std::uint64_t> m) {
      if (n == 0) return;
      if (m) m = *m + where_.offset;
      // Past the initialised length the file system gives zeros, whatever
      // the clusters hold.
      if (at + n > init) {
        const std::uint64_t keep = init > at ? init - at : 0;
        if (keep != 0) out.extent.runs.push_back({at, keep, m});
        out.extent.runs.push_back({at + keep, n - keep, std::nullopt});
        return;
      }
      out.extent.runs.push_back({at, n, m});
    };
    if (!media) {
      add(file_offset, length, std::nullopt);
    } else {
      add(file_offset, inside, media);
      add(file_offset + inside, length - inside, std::nullopt);
    }
  }
  // Runs that stop short of the size: the rest lies nowhere.
  std::uint64_t end = out.extent.runs.empty()
                          ? 0
                          : out.extent.runs.back().file_offset + out.extent.runs.back().length;
  if (end < size) out.extent.runs.push_back({end, size - end, std::nullopt});
  return true;
}

void Walker::VisitAttribute(TSK_FS_FILE* file, const TSK_FS_ATTR* attr, const std::string& path,
                            bool live_name, bool bin_record) {
  const Key key{file->meta->addr, attr->id};
  auto it = files_.find(key);
  if (it != files_.end()) {
    // One file under several names: the live name wins.
    if (live_name && live_named_.insert(key).second) it->second.path = path;
    return;
  }
  // Too small for a folder, unless it is a recycle bin's record of where
  // its files came from.
  if (attr->size >= 0 && attr->size < static_cast<TSK_OFF_T>(kSmallestFolder) && !bin_record) {
    return;
  }
  FsFile f;
  f.path = path;
  f.deleted = (file->meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0;
  f.inode = file->meta->addr;
  f.times.modified = Time(file->meta->mtime);
  f.times.accessed = Time(file->meta->atime);
  f.times.changed = Time(file->meta->ctime);
  f.times.created = Time(file->meta->crtime);
  if (!Content(attr, path, f)) return;
  if (live_name) live_named_.insert(key);
  files_.emplace(key, std::move(f));
}

void Walker::VisitFile(TSK_FS_FILE* file, const std::string& dir, const std::string& name,
                       bool live_name) {
  if (file == nullptr || file->meta == nullptr) return;
  if (file->meta->type != TSK_FS_META_TYPE_REG) return;
  // NTFS's own metadata files at the root ($MFT, $LogFile …) hold no folder.
  if (ntfs_ && dir.empty() && !name.empty() && name[0] == '$') return;
  const bool bin_record = name == "INFO2" || name == "info2" || name.rfind("$I", 0) == 0;
  const std::string path = dir + name;
  // A small file's metadata is not loaded further (on ext its block lists).
  if (!ntfs_ && file->meta->size >= 0 &&
      file->meta->size < static_cast<TSK_OFF_T>(kSmallestFolder) && !bin_record) {
    return;
  }
  const TSK_FS_ATTR* data = tsk_fs_file_attr_get(file);
  if (data == nullptr) {
    tsk_error_reset();
  } else {
    VisitAttribute(file, data, path, live_name, bin_record);
  }
  if (!ntfs_) return;
  // NTFS: each named data stream is a file of its own ("Notes.txt:Inbox").
  const int count = tsk_fs_file_attr_getsize(file);
  for (int i = 0; i < count; ++i) {
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
    if (attr == nullptr || attr == data || attr->type != TSK_FS_ATTR_TYPE_NTFS_DATA ||
        attr->name == nullptr || attr->name[0] == '\0') {
      continue;
    }
    VisitAttribute(file, attr, path + ":" + attr->name, live_name, false);
  }
  tsk_error_reset();
}

// What tells one directory from another. On FAT a directory's number is
// where the entry naming it lies, so two entries naming one directory
// (a cycle made of them) give two numbers: its first cluster tells.
std::uint64_t Walker::DirKey(TSK_FS_FILE* dir) {
  if (TSK_FS_TYPE_ISFAT(fs_->ftype)) {
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get(dir);
    if (attr != nullptr && (attr->flags & TSK_FS_ATTR_NONRES) != 0 && attr->nrd.run != nullptr) {
      return std::uint64_t{1} << 63 | attr->nrd.run->addr;
    }
    tsk_error_reset();
  }
  return dir->meta->addr;
}

void Walker::UnreadableEntries(const Dir& dir) {
  if (!TSK_FS_TYPE_ISFAT(fs_->ftype) || limits_.unreadable.empty() || lost_.size() >= 4096) return;
  const auto unreadable_at = [&](std::uint64_t from,
                                 std::uint64_t n) -> std::optional<std::uint64_t> {
    for (const tabrix::ByteRun& r : limits_.unreadable) {
      if (r.offset < from + n && from < r.offset + r.length) return std::max(r.offset, from);
    }
    return std::nullopt;
  };
  std::optional<std::uint64_t> at;
  FileHandle meta(tsk_fs_file_open_meta(fs_, nullptr, dir.inum));
  const TSK_FS_ATTR* attr = meta ? tsk_fs_file_attr_get(meta.get()) : nullptr;
  if (attr != nullptr && (attr->flags & TSK_FS_ATTR_NONRES) != 0) {
    for (const TSK_FS_ATTR_RUN* r = attr->nrd.run; r != nullptr && !at; r = r->next) {
      if ((r->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) != 0) continue;
      at = unreadable_at(where_.offset + r->addr * fs_->block_size, r->len * fs_->block_size);
    }
  }
  tsk_error_reset();
  if (at) {
    lost_.push_back({dir.path.empty() ? "" : dir.path, static_cast<std::uint64_t>(dir.inum), at,
                     "the names it held are not known"});
  }
}

void Walker::Walk(const Dir& dir) {
  const std::string shown = Shown(dir.path.empty() ? "/" : "/" + dir.path);
  // A directory's whole content is read at once: one whose size no
  // directory of this partition can have is not.
  {
    FileHandle meta(tsk_fs_file_open_meta(fs_, nullptr, dir.inum));
    if (!meta || meta->meta == nullptr) {
      tsk_error_reset();
      return;
    }
    if (meta->meta->size < 0 || static_cast<std::uint64_t>(meta->meta->size) > where_.length) {
      Note(kDirNote, "the directory " + shown + " says it is " +
                         std::to_string(static_cast<std::uint64_t>(meta->meta->size)) +
                         " bytes long; not read");
      return;
    }
  }
  std::unique_ptr<TSK_FS_DIR, DirCloser> entries(tsk_fs_dir_open_meta(fs_, dir.inum));
  if (!entries) {
    Note(kDirNote, "the directory " + shown + " could not be read: " + TskError("no reason given"));
    return;
  }
  UnreadableEntries(dir);
  const std::size_t n = tsk_fs_dir_getsize(entries.get());
  for (std::size_t i = 0; i < n; ++i) {
    const TSK_FS_NAME* name = tsk_fs_dir_get_name(entries.get(), i);
    if (name == nullptr || name->name == nullptr) continue;
    const std::string words = name->name;
    if (words == "." || words == ".." || words.empty()) continue;
    // The Sleuth Kit's own directory of files no directory names: found
    // with a bounded search of our own instead (Orphans).
    if (name->meta_addr == TSK_FS_ORPHANDIR_INUM(fs_)) continue;
    const bool live_name = (name->flags & TSK_FS_NAME_FLAG_ALLOC) != 0;
    FileHandle file(tsk_fs_dir_get(entries.get(), i));
    if (file && file->meta == nullptr && !live_name && name->meta_addr != 0) {
      // A deleted name whose metadata's sequence number moved on when it
      // was freed (NTFS): its metadata is still the file's while no other
      // file has taken it.
      FileHandle meta(tsk_fs_file_open_meta(fs_, nullptr, name->meta_addr));
      if (meta && meta->meta != nullptr && (meta->meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0) {
        VisitFile(meta.get(), dir.path, words, false);
      }
      tsk_error_reset();
      continue;
    }
    if (!file || file->meta == nullptr) {
      if (live_name && name->meta_addr != 0 && lost_.size() < 4096) {
        lost_.push_back({dir.path + words, static_cast<std::uint64_t>(name->meta_addr),
                         std::nullopt, TskError("no reason given")});
      }
      tsk_error_reset();
      continue;
    }
    if (file->meta->type == TSK_FS_META_TYPE_DIR) {
      // A directory met again (a cycle, or one linked twice) is walked once.
      const std::uint64_t key = DirKey(file.get());
      if (dirs_.count(key) != 0) continue;
      if (dir.depth + 1 > limits_.most_depth) {
        Note(kDeepNote, "directories below " + shown + " lie deeper than " +
                            std::to_string(limits_.most_depth) + " levels; not walked");
        continue;
      }
      dirs_.insert(key);
      // Live directories first, so that a directory both a live and a
      // deleted name point at is named by the live one.
      (live_name ? live_ : deleted_)
          .push_back({file->meta->addr, dir.path + words + "/", dir.depth + 1});
      continue;
    }
    VisitFile(file.get(), dir.path, words, live_name);
  }
  tsk_error_reset();
}

std::string Walker::Directories() {
  {
    FileHandle root(tsk_fs_file_open_meta(fs_, nullptr, fs_->root_inum));
    if (!root || root->meta == nullptr)
      return "its root directory cannot be read: " + TskError("no reason given");
    if (root->meta->type != TSK_FS_META_TYPE_DIR) return "its root directory is no directory";
    dirs_.insert(DirKey(root.get()));
    std::unique_ptr<TSK_FS_DIR, DirCloser> entries(tsk_fs_dir_open_meta(fs_, fs_->root_inum));
    if (!entries) return "its root directory cannot be read: " + TskError("no reason given");
  }
  live_.push_back({fs_->root_inum, "", 0});
  while (!live_.empty()) {
    const Dir d = std::move(live_.front());
    live_.pop_front();
    Walk(d);
  }
  while (!deleted_.empty() || !live_.empty()) {
    std::deque<Dir>& from = !live_.empty() ? live_ : deleted_;
    const Dir d = std::move(from.front());
    from.pop_front();
    Walk(d);
  }
  return "";
}

struct OrphanState {
  std::uint64_t looked = 0;
  std::uint64_t most = 0;
  std::uint64_t partition = 0;  // bytes
  bool stopped = false;
  std::vector<TSK_INUM_T> found;
};

TSK_WALK_RET_ENUM VisitOrphan(TSK_FS_FILE* file, void* context) {
  auto& state = *static_cast<OrphanState*>(context);
  if (++state.looked > state.most) {
    state.stopped = true;
    return TSK_WALK_STOP;
  }
  // A deleted inode whose size no file of the partition can have is
  // garbage: its block lists are not loaded (they would be that large).
  if (file != nullptr && file->meta != nullptr && file->meta->type == TSK_FS_META_TYPE_REG &&
      file->meta->size > 0 && static_cast<std::uint64_t>(file->meta->size) <= state.partition) {
    state.found.push_back(file->meta->addr);
  }
  return TSK_WALK_CONT;
}

void Walker::Orphans() {
  // ext: the inode walk copies each free inode's content as its size field
  // says, and a free inode's slot may hold anything (a gigabyte asked for
  // mail text read as an inode). A deleted file there keeps no block list
  // on ext3/4 anyway: its bytes are in the free space carving reads.
  if (TSK_FS_TYPE_ISEXT(fs_->ftype)) return;
  // The last inode number is The Sleuth Kit's own directory of them.
  const TSK_INUM_T first = fs_->first_inum;
  if (fs_->last_inum <= first) return;
  const TSK_INUM_T last = fs_->last_inum - 1;
  OrphanState state;
  state.most = limits_.most_orphan_inodes;
  state.partition = where_.length;
  // Inodes in use are reached through the directories; only the ones no
  // longer allocated are looked at here.
  if (tsk_fs_meta_walk(fs_, first, last, TSK_FS_META_FLAG_UNALLOC, VisitOrphan, &state) != 0) {
    tsk_error_reset();
  }
  if (state.stopped) {
    Note(kReadNote, "the search for deleted files no directory names stopped after " +
                        std::to_string(state.most) + " inodes");
  }
  for (TSK_INUM_T inum : state.found) {
    FileHandle file(tsk_fs_file_open_meta(fs_, nullptr, inum));
    if (!file || file->meta == nullptr) {
      tsk_error_reset();
      continue;
    }
    std::string name = "OrphanFile-" + std::to_string(inum);
    if (file->meta->name2 != nullptr && file->meta->name2->name[0] != '\0') {
      name = file->meta->name2->name;
    }
    VisitFile(file.get(), "$OrphanFiles/", name, false);
  }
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

void Walker::FreeSpace(std::vector<tabrix::ByteRun>& out) {
  const std::uint64_t block = fs_->block_size;
  const std::uint64_t blocks = where_.length / block;
  if (blocks == 0 || fs_->first_block >= blocks) return;
  // Never past the partition, whatever the superblock counts.
  const TSK_DADDR_T last =
      std::min<TSK_DADDR_T>({fs_->last_block, fs_->last_block_act, blocks - 1});
  if (last < fs_->first_block) return;
  BlockState state{where_.offset, block, &out};
  if (tsk_fs_block_walk(fs_, fs_->first_block, last,
                        static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(TSK_FS_BLOCK_WALK_FLAG_UNALLOC |
                                                                 TSK_FS_BLOCK_WALK_FLAG_AONLY),
                        VisitBlock, &state) != 0) {
    Note(kReadNote, "the free space could not be listed: " + TskError("no reason given"));
  }
}

struct ClaimState {
  std::uint64_t base;
  std::uint64_t block;
  std::uint64_t looked = 0;
  std::uint64_t most = 0;
  Space* space;
};

TSK_WALK_RET_ENUM ClaimRuns(TSK_FS_FILE* file, void* context) {
  auto& state = *static_cast<ClaimState*>(context);
  if (++state.looked > state.most) return TSK_WALK_STOP;
  if (file == nullptr || file->meta == nullptr) return TSK_WALK_CONT;
  const int n = tsk_fs_file_attr_getsize(file);
  for (int i = 0; i < n; ++i) {
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
    if (attr == nullptr || (attr->flags & TSK_FS_ATTR_NONRES) == 0) continue;
    for (const TSK_FS_ATTR_RUN* r = attr->nrd.run; r != nullptr; r = r->next) {
      if ((r->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) != 0) continue;
      state.space->Remove(state.base + r->addr * state.block, r->len * state.block);
    }
  }
  return TSK_WALK_CONT;
}

TSK_WALK_RET_ENUM UsedBlock(const TSK_FS_BLOCK* b, void* context) {
  auto& state = *static_cast<ClaimState*>(context);
  state.space->Add(state.base + b->addr * state.block, state.block);
  return TSK_WALK_CONT;
}

void Walker::Unclaimed(FileSystemView& view) {
  if (lost_.empty()) return;
  const std::uint64_t block = fs_->block_size;
  const std::uint64_t blocks = where_.length / block;
  if (blocks == 0 || fs_->first_block >= blocks) return;
  const TSK_DADDR_T last =
      std::min<TSK_DADDR_T>({fs_->last_block, fs_->last_block_act, blocks - 1});
  Space used;
  ClaimState state{where_.offset, block, 0, limits_.most_orphan_inodes, &used};
  if (tsk_fs_block_walk(fs_, fs_->first_block, last,
                        static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(TSK_FS_BLOCK_WALK_FLAG_ALLOC |
                                                                 TSK_FS_BLOCK_WALK_FLAG_AONLY),
                        UsedBlock, &state) != 0) {
    tsk_error_reset();
  }
  // Every readable record's runs, system files' and directories' included.
  if (tsk_fs_meta_walk(fs_, fs_->first_inum, fs_->last_inum, TSK_FS_META_FLAG_ALLOC, ClaimRuns,
                       &state) != 0) {
    tsk_error_reset();
  }
  if (state.looked > state.most) {
    Note(kReadNote, "the search for space no readable record claims stopped after " +
                        std::to_string(state.most) + " records; not carved");
    return;
  }
  if (ntfs_) {
    // Where each lost record lies: its place in the MFT's own runs.
    unsigned char size_byte = 0;
    FileHandle mft(tsk_fs_file_open_meta(fs_, nullptr, 0));
    const TSK_FS_ATTR* data = mft ? tsk_fs_file_attr_get(mft.get()) : nullptr;
    if (data != nullptr && (data->flags & TSK_FS_ATTR_NONRES) != 0 &&
        tsk_fs_read(fs_, 0x40, reinterpret_cast<char*>(&size_byte), 1) == 1) {
      const auto code = static_cast<std::int8_t>(size_byte);
      const std::uint64_t record =
          code > 0 ? std::uint64_t(code) * block : std::uint64_t{1} << std::min(-code, 31);
      for (LostMetadata& l : lost_) {
        std::uint64_t want = l.inode * record, file_at = 0;
        for (const TSK_FS_ATTR_RUN* r = data->nrd.run; r != nullptr; r = r->next) {
          const std::uint64_t len = r->len * block;
          if (want < file_at + len) {
            if ((r->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) == 0) {
              l.at = where_.offset + r->addr * block + (want - file_at);
            }
            break;
          }
          file_at += len;
        }
      }
    }
    tsk_error_reset();
  }
  view.unclaimed = used.Runs();
  view.lost = std::move(lost_);
}

std::vector<FsFile> Walker::Files() {
  std::vector<FsFile> out;
  for (auto& [key, f] : files_) {
    (void)key;
    if (!f.deleted) out.push_back(std::move(f));
  }
  for (auto& [key, f] : files_) {
    (void)key;
    if (f.deleted) out.push_back(std::move(f));
  }
  files_.clear();
  return out;
}

}  // namespace

FsWalk WalkFileSystem(const tabrix::Source& partition, const Partition& where,
                      const std::vector<FsKind>& kinds, const FsWalkLimits& limits) {
  FsWalk out;
  TskImage image = OpenTskImage(partition);
  if (!image) {
    out.refused = "the image layer refused it: " + TskError("no reason given");
    return out;
  }
  std::unique_ptr<TSK_FS_INFO, FsCloser> fs;
  std::string tried;
  for (FsKind kind : kinds) {
    const TSK_FS_TYPE_ENUM type = TskType(kind);
    if ((tsk_fs_type_supported() & type) == 0) continue;
    fs.reset(tsk_fs_open_img(image.get(), 0, type));
    if (fs) break;
    if (!tried.empty()) tried += "; ";
    tried += std::string("as ") + FsKindName(kind) + ": " + TskError("not one");
  }
  if (!fs) {
    out.refused = tried.empty() ? "this build reads none of the types it may be" : tried;
    return out;
  }
  FileSystemView view;
  view.partition = where.name;
  view.type = tsk_fs_type_toname(fs->ftype);
  view.offset = where.offset;
  view.length = std::min<std::uint64_t>(
      where.length, static_cast<std::uint64_t>(fs->block_count) * fs->block_size);
  view.cluster = fs->block_size;
  if (TSK_FS_TYPE_ISFAT(fs->ftype)) {
    // The library counts FAT space in sectors; files are laid out in the
    // boot sector's clusters.
    unsigned char boot[512];
    if (partition.Read(0, boot, sizeof boot).bytes == sizeof boot) {
      const std::uint64_t sector = boot[11] | boot[12] << 8;
      if (sector != 0 && boot[13] != 0) view.cluster = sector * boot[13];
    }
  }
  Walker walker(fs.get(), where, limits, out.notes);
  const std::string root = walker.Directories();
  if (!root.empty()) {
    out.refused = root;
    out.notes.clear();
    return out;
  }
  walker.Orphans();
  view.files = walker.Files();
  walker.FreeSpace(view.unallocated);
  walker.Unclaimed(view);
  walker.FlushCounts();
  out.view = std::move(view);
  return out;
}

}  // namespace tabrix_image
