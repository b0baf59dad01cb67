// Opens a folder through the modern interface and reads every message's
// bytes (fragments too), or with --scan only opens it: the modern rows of
// bench/compare.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tabrix/recovery.h"

int main(int argc, char** argv) {
  const bool scan_only = argc == 3 && std::strcmp(argv[1], "--scan") == 0;
  if (argc != 2 && !scan_only) {
    std::fprintf(stderr, "usage: %s [--scan] FOLDER\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto folder = tabrix::Folder::Open(argv[argc - 1]);
  if (!folder.ok()) {
    std::fprintf(stderr, "%s\n", folder.status().words().c_str());
    return 1;
  }
  std::vector<unsigned char> buffer;
  unsigned long long bytes = 0;
  for (const tabrix::Message& m : *folder) {
    if (scan_only) break;
    if (m.size() > buffer.size()) buffer.resize(m.size());
    std::size_t got = 0;
    m.Read(0, buffer.data(), m.size(), &got);
    bytes += got;
  }
  auto end = std::chrono::steady_clock::now();
  std::printf("%zu messages, %llu bytes, %llu blocks%s, %.3f s\n", folder->size(), bytes,
              static_cast<unsigned long long>(folder->summary().blocks),
              folder->summary().bound_reached ? " (index bound reached)" : "",
              std::chrono::duration<double>(end - start).count());
  return 0;
}
