// Counting this process's open files, for the checks that nothing is left
// open. Apart from the fault seam so that only this file sees the system's
// own headers.
#include "support/fault_file.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dirent.h>
#endif

#include <cstdint>

namespace faults {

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
