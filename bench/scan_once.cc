// Opens (scans) a folder once through the library and prints the message
// count and the wall time, for whole-run comparisons with dd.
#include <chrono>
#include <cstdio>

#include "tabrix/tabrix.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  OE_StartupTabrix(0);
  auto start = std::chrono::steady_clock::now();
  CTabrixFolder* folder = nullptr;
  int r = OE_OpenFolder(argv[1], folder);
  auto end = std::chrono::steady_clock::now();
  if (r != tabrix::kOk) {
    std::fprintf(stderr, "%s: result %d\n", argv[1], r);
    return 1;
  }
  int count = 0;
  folder->GetMessageCount(&count);
  OE_CloseFolder(folder);
  std::printf("%d messages, %.3f s\n", count, std::chrono::duration<double>(end - start).count());
  return 0;
}
