// A read-only FUSE file system that serves the regular files of a backing
// directory and fails with EIO every read overlapping one of their chosen
// 512-byte sectors, as a failing disk does. Page caching is off (direct_io)
// so that a failure stays exactly as wide as the sectors named, and every
// read reaches this process.
//
// Usage: tabrix_bad_sector_fs [--slow=MS] BACKING_DIR MOUNTPOINT [NAME=SECTOR,SECTOR...]...
// --slow makes every failed read take MS milliseconds first, as a failing
// drive's retries do.
// Runs in the foreground, single-threaded, mounted with auto_unmount so
// that the mount goes away with the process. A virtual file /.stats reads
// "reads=N failed=M" (requests for the backing files so far).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kSector = 512;
constexpr const char* kStatsName = ".stats";
constexpr std::size_t kStatsSize = 64;

struct Served {
  int fd = -1;
  std::set<std::uint64_t> bad;
};

struct State {
  std::map<std::string, Served> files;  // by name, without the slash
  unsigned long reads = 0;
  unsigned long failed = 0;
  unsigned slow_ms = 0;
};

State& state() {
  static State s;
  return s;
}

std::string StatsText() {
  char text[kStatsSize + 1];
  std::snprintf(text, sizeof text, "reads=%lu failed=%lu", state().reads, state().failed);
  std::string out(text);
  out.resize(kStatsSize - 1, ' ');
  return out + "\n";
}

Served* Find(const char* path) {
  if (path[0] != '/') return nullptr;
  auto it = state().files.find(path + 1);
  return it == state().files.end() ? nullptr : &it->second;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path + 1, kStatsName) == 0) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = kStatsSize;
    return 0;
  }
  Served* f = Find(path);
  if (f == nullptr) return -ENOENT;
  struct stat backing;
  if (::fstat(f->fd, &backing) != 0) return -errno;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = backing.st_size;
  st->st_mtim = backing.st_mtim;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kStatsName, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& entry : state().files) {
    fill(buffer, entry.first.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  if (std::strcmp(path + 1, kStatsName) != 0 && Find(path) == nullptr) return -ENOENT;
  // Without this the page cache reads whole 4 KiB pages, so one bad sector
  // would fail its neighbours too, and some failures would come back as
  // short reads instead.
  fi->direct_io = 1;
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  if (offset < 0) return -EINVAL;
  if (std::strcmp(path + 1, kStatsName) == 0) {
    std::string text = StatsText();
    if (static_cast<std::size_t>(offset) >= text.size()) return 0;
    std::size_t n = std::min(size, text.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return static_cast<int>(n);
  }
  Served* f = Find(path);
  if (f == nullptr) return -ENOENT;
  ++state().reads;
  struct stat backing;
  if (::fstat(f->fd, &backing) != 0) return -errno;
  auto file_size = static_cast<std::uint64_t>(backing.st_size);
  auto start = static_cast<std::uint64_t>(offset);
  if (start >= file_size || size == 0) return 0;
  std::uint64_t end = std::min<std::uint64_t>(file_size, start + size);
  auto hit = f->bad.lower_bound(start / kSector);
  if (hit != f->bad.end() && *hit <= (end - 1) / kSector) {
    ++state().failed;
    if (state().slow_ms != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(state().slow_ms));
    }
    return -EIO;
  }
  std::size_t done = 0;
  while (start + done < end) {
    ssize_t n = ::pread(f->fd, buffer + done, end - start - done, static_cast<off_t>(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int>(done);
}

bool ParseSectors(const std::string& spec, std::string* name, std::set<std::uint64_t>* sectors) {
  std::size_t eq = spec.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *name = spec.substr(0, eq);
  std::string list = spec.substr(eq + 1);
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t comma = list.find(',', at);
    std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    unsigned long long v = std::strtoull(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0') return false;
    sectors->insert(v);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--slow=", 7) == 0) {
    state().slow_ms = static_cast<unsigned>(std::strtoul(argv[1] + 7, nullptr, 10));
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--slow=MS] BACKING_DIR MOUNTPOINT [NAME=SECTOR,...]...\n",
                 argv[0]);
    return 2;
  }
  // Goes when the test that started it goes, and the mount with it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::string backing = argv[1];
  DIR* dir = ::opendir(backing.c_str());
  if (dir == nullptr) {
    std::perror(backing.c_str());
    return 2;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string path = backing + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] == '.' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(path.c_str());
      return 2;
    }
    state().files[e->d_name].fd = fd;
  }
  ::closedir(dir);
  for (int i = 3; i < argc; ++i) {
    std::string name;
    std::set<std::uint64_t> sectors;
    if (!ParseSectors(argv[i], &name, &sectors) || state().files.count(name) == 0) {
      std::fprintf(stderr, "bad sector list (or no such file): %s\n", argv[i]);
      return 2;
    }
    state().files[name].bad.insert(sectors.begin(), sectors.end());
  }

  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  std::vector<char*> args = {argv[0],
                             argv[2],
                             const_cast<char*>("-f"),
                             const_cast<char*>("-s"),
                             const_cast<char*>("-o"),
                             const_cast<char*>("ro,auto_unmount,fsname=tabrix-badmedia")};
  int result = fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
  // Unmounted by now; a test that died leaves no empty mount point behind.
  ::rmdir(argv[2]);
  return result;
}
