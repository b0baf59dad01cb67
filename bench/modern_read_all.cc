// Opens a folder through the modern interface and reads every message's
// bytes (fragments too), or with --scan only opens it, or with --threads N
// opens it and times N threads reading all its messages between them: the
// modern rows of bench/compare.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tabrix/recovery.h"

int main(int argc, char** argv) {
  const bool scan_only = argc == 3 && std::strcmp(argv[1], "--scan") == 0;
  const int threads = argc == 4 && std::strcmp(argv[1], "--threads") == 0 ? std::atoi(argv[2]) : 0;
  if (argc != 2 && !scan_only && threads <= 0) {
    std::fprintf(stderr, "usage: %s [--scan | --threads N] FOLDER\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto folder = tabrix::Folder::Open(argv[argc - 1]);
  if (!folder.ok()) {
    std::fprintf(stderr, "%s\n", folder.status().words().c_str());
    return 1;
  }
  if (threads > 0) {
    // The reads alone: the folder is open, its file cached.
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned long long> total{0};
    auto read_start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        std::vector<unsigned char> buffer;
        for (std::size_t i; (i = next.fetch_add(1)) < folder->size();) {
          const tabrix::Message& m = (*folder)[i];
          if (m.size() > buffer.size()) buffer.resize(m.size());
          std::size_t got = 0;
          if (m.Read(0, buffer.data(), m.size(), &got).ok()) total += got;
        }
      });
    }
    for (auto& t : pool) t.join();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - read_start).count();
    std::printf("%d threads read %llu bytes in %.3f s: %.0f MiB/s\n", threads, total.load(), s,
                total.load() / s / 1048576.0);
    return 0;
  }
  std::vector<unsigned char> buffer;
  unsigned long long bytes = 0;
  for (const tabrix::Message& m : *folder) {
    if (scan_only) break;
    if (m.size() > buffer.size()) buffer.resize(m.size());
    std::size_t got = 0;
    if (m.Read(0, buffer.data(), m.size(), &got).ok()) bytes += got;
  }
  auto end = std::chrono::steady_clock::now();
  std::printf("%zu messages, %llu bytes, %llu blocks%s, %.3f s\n", folder->size(), bytes,
              static_cast<unsigned long long>(folder->summary().blocks),
              folder->summary().bound_reached ? " (index bound reached)" : "",
              std::chrono::duration<double>(end - start).count());
  return 0;
}
