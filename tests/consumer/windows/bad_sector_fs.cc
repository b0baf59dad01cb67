// A one-file FUSE file system for the Windows bad-media test: serves a
// backing file read-only under a chosen name and fails with EIO every read
// that overlaps one of the chosen 512-byte sectors, as a failing disk does.
// direct_io: the page cache would otherwise widen a bad sector to its page.
// Usage: bad_sector_fs BACKING NAME SECTOR[,SECTOR...] MOUNTPOINT
// (foreground, single-threaded, unmounted automatically when it ends).
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string backing;
std::string name;
std::set<long long> bad_sectors;
int backing_fd = -1;

bool IsOurFile(const char* path) { return path[0] == '/' && name == path + 1; }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (!IsOurFile(path)) return -ENOENT;
  struct stat b;
  if (::fstat(backing_fd, &b) != 0) return -errno;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = b.st_size;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (!IsOurFile(path)) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  fi->direct_io = 1;
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (size == 0) return 0;
  long long first = offset / 512, last = (offset + static_cast<off_t>(size) - 1) / 512;
  auto it = bad_sectors.lower_bound(first);
  if (it != bad_sectors.end() && *it <= last) return -EIO;
  ssize_t n = ::pread(backing_fd, buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BACKING NAME SECTOR[,SECTOR...] MOUNTPOINT\n", argv[0]);
    return 2;
  }
  backing = argv[1];
  name = argv[2];
  std::stringstream sectors(argv[3]);
  for (std::string s; std::getline(sectors, s, ',');) bad_sectors.insert(std::atoll(s.c_str()));
  backing_fd = ::open(backing.c_str(), O_RDONLY | O_CLOEXEC);
  if (backing_fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  char foreground[] = "-f", single[] = "-s", option[] = "-o", unmount[] = "auto_unmount,ro";
  char* args[] = {argv[0], foreground, single, option, unmount, argv[4], nullptr};
  return fuse_main(6, args, &ops, nullptr);
}
