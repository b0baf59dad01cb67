#include "support/fault_file.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dirent.h>
#endif

#include <map>
#include <mutex>
#include <set>

#include "platform/hooks.h"
#include "support/alloc_fault.h"

namespace {

struct State {
  std::mutex mu;
  std::map<std::string, std::set<std::uint64_t>> unreadable_by_path;
  std::map<int, std::set<std::uint64_t>> unreadable_by_fd;
  long reads = 0, seeks = 0;
  long fail_read = 0, fail_seek = 0;
  bool read_persistent = false, seek_persistent = false;
  bool fired = false;
};

State& state() {
  static State s;
  return s;
}

bool Hits(long count, long n, bool persistent) {
  if (n == 0) return false;
  return persistent ? count >= n : count == n;
}

}  // namespace

namespace faults {

void Reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.unreadable_by_path.clear();
  s.unreadable_by_fd.clear();
  s.reads = s.seeks = 0;
  s.fail_read = s.fail_seek = 0;
  s.read_persistent = s.seek_persistent = false;
  s.fired = false;
}

void MarkUnreadable(const std::string& path, std::uint64_t sector) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.unreadable_by_path[path].insert(sector);
}

void FailNthRead(long n, bool persistent) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.reads = 0;
  s.fail_read = n;
  s.read_persistent = persistent;
  s.fired = false;
}

void FailNthSeek(long n, bool persistent) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.seeks = 0;
  s.fail_seek = n;
  s.seek_persistent = persistent;
  s.fired = false;
}

long ReadCalls() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().reads;
}

long SeekCalls() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().seeks;
}

bool Fired() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().fired;
}

int OpenDescriptors() {
#if defined(_WIN32)
  // Kernel handles are small multiples of 4: count those of open disk
  // files (Wine has no handle count, and other kinds come and go).
  int open = 0;
  for (std::uintptr_t value = 4; value < 4096; value += 4) {
    HANDLE h = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (::GetHandleInformation(h, &flags) && ::GetFileType(h) == FILE_TYPE_DISK) ++open;
  }
  return open;
#else
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n - 1;  // the directory's own descriptor
#endif
}

}  // namespace faults

namespace tabrix::platform::hooks {

void OnOpen(int fd, const char* path) {
  alloc_faults::Pause pause;  // the seam's own bookkeeping never fails
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.unreadable_by_path.find(path);
  if (it != s.unreadable_by_path.end()) {
    s.unreadable_by_fd[fd] = it->second;
  } else {
    s.unreadable_by_fd.erase(fd);
  }
}

void OnClose(int fd) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.unreadable_by_fd.erase(fd);
}

bool AllowSeek(int) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  ++s.seeks;
  if (Hits(s.seeks, s.fail_seek, s.seek_persistent)) {
    s.fired = true;
    return false;
  }
  return true;
}

// Read-ahead meets the unreadable sectors like any read, but is neither
// counted nor failed on purpose: those faults are for the calls themselves.
bool AllowReadAhead(int fd, std::uint64_t offset, std::uint32_t count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.unreadable_by_fd.find(fd);
  if (it == s.unreadable_by_fd.end() || count == 0) return true;
  std::uint64_t first = offset / 512, last = (offset + count - 1) / 512;
  auto hit = it->second.lower_bound(first);
  return hit == it->second.end() || *hit > last;
}

bool AllowRead(int fd, std::uint64_t offset, std::uint32_t count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  ++s.reads;
  if (Hits(s.reads, s.fail_read, s.read_persistent)) {
    s.fired = true;
    return false;
  }
  auto it = s.unreadable_by_fd.find(fd);
  if (it == s.unreadable_by_fd.end() || count == 0) return true;
  std::uint64_t first = offset / 512, last = (offset + count - 1) / 512;
  auto hit = it->second.lower_bound(first);
  return hit == it->second.end() || *hit > last;
}

}  // namespace tabrix::platform::hooks
