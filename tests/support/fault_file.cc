// The test binaries' file calls: the operating system's, wrapped so that
// tests can make chosen sectors unreadable, fail the n-th read or seek, and
// count calls. The shipped library links plain forwarders instead.
#include "support/fault_file.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/file.h"
#include "support/alloc_fault.h"

namespace {

namespace system = tabrix::platform::system;
using tabrix::platform::BOOL;
using tabrix::platform::DWORD;
using tabrix::platform::HANDLE;
using tabrix::platform::LONG;

// Errors the wrapper reports for the failures it makes: an unreadable
// sector is the medium's failure; the n-th read failing is an outage.
constexpr DWORD kInjectedReadError = 30;
constexpr DWORD kInjectedMediaError = tabrix::platform::kErrorCrc;
constexpr DWORD kInjectedSeekError = 131;

struct State {
  std::mutex mu;
  std::map<std::string, std::set<std::uint64_t>> unreadable_by_path;
  std::map<HANDLE, std::set<std::uint64_t>> unreadable_by_handle;
  long reads = 0, seeks = 0, failed_reads = 0;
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

// The error of this thread's last call when the wrapper made it fail; 0
// when the last call went through to the system.
thread_local DWORD injected_error = 0;

bool OverlapsUnreadable(HANDLE file, DWORD count) {
  State& s = state();
  auto it = s.unreadable_by_handle.find(file);
  if (it == s.unreadable_by_handle.end() || count == 0) return false;
  LONG high = 0;
  DWORD low = system::SetFilePointer(file, 0, &high, tabrix::platform::FILE_CURRENT);
  std::uint64_t offset = (static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  std::uint64_t first = offset / 512, last = (offset + count - 1) / 512;
  auto hit = it->second.lower_bound(first);
  return hit != it->second.end() && *hit <= last;
}

}  // namespace

namespace faults {

void Reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.unreadable_by_path.clear();
  s.unreadable_by_handle.clear();
  s.reads = s.seeks = s.failed_reads = 0;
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

long FailedReads() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().failed_reads;
}

bool Fired() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().fired;
}

}  // namespace faults

namespace tabrix::platform {

HANDLE CreateFileA(const char* path, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
  injected_error = 0;
  HANDLE file =
      system::CreateFileA(path, access, share_mode, security, disposition, flags, template_file);
  if (file == INVALID_HANDLE_VALUE) return file;
  alloc_faults::Pause pause;  // the seam's own bookkeeping never fails
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.unreadable_by_path.find(path);
  if (it != s.unreadable_by_path.end()) {
    s.unreadable_by_handle[file] = it->second;
  } else {
    s.unreadable_by_handle.erase(file);
  }
  return file;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.seeks;
    if (Hits(s.seeks, s.fail_seek, s.seek_persistent)) {
      s.fired = true;
      injected_error = kInjectedSeekError;
      return INVALID_SET_FILE_POINTER;
    }
  }
  injected_error = 0;
  return system::SetFilePointer(file, distance, distance_high, method);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void* overlapped) {
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.reads;
    bool fail = Hits(s.reads, s.fail_read, s.read_persistent);
    if (fail) s.fired = true;
    // A read overlapping an unreadable sector fails as a whole, as on a disk.
    bool unreadable = !fail && OverlapsUnreadable(file, count);
    if (unreadable) ++s.failed_reads;
    if (fail || unreadable) {
      if (bytes_read != nullptr) *bytes_read = 0;
      injected_error = unreadable ? kInjectedMediaError : kInjectedReadError;
      return 0;
    }
  }
  injected_error = 0;
  return system::ReadFile(file, buffer, count, bytes_read, overlapped);
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  injected_error = 0;
  return system::GetFileSize(file, size_high);
}

BOOL CloseHandle(HANDLE file) {
  injected_error = 0;
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.unreadable_by_handle.erase(file);
  }
  return system::CloseHandle(file);
}

const char* PathFindExtensionA(const char* path) { return system::PathFindExtensionA(path); }

DWORD GetLastError() { return injected_error != 0 ? injected_error : system::GetLastError(); }

}  // namespace tabrix::platform
