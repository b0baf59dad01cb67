// Micro-benchmarks of the scan's inner parts; throughput is per byte of
// input or per item.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbx/block_index.h"
#include "dbx/node_pool.h"
#include "dbx/window_search.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Builds one MiB of test bytes plus 64 to spare. A kind that matches no branch, such as "zeros",
// keeps the NULs the string starts with. The generator's seed is fixed, so "binary" has the same
// bytes in every run and timings can be compared.
std::string Input(const std::string& kind) {
  std::string s(kMiB + 64, '\0');
  std::mt19937 rng(7);
  if (kind == "text") {
    const std::string words = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n";
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = words[i % words.size()];
  } else if (kind == "binary") {
    for (char& c : s) c = static_cast<char>(rng());
  } else if (kind == "blocks") {
    // An intact folder: a block header every 528 bytes.
    for (std::size_t at = 0; at + 528 <= s.size(); at += 528) {
      // The four words are the block's own position, 512, 512 and the position of the next block:
      // the first is {0, 512, 512, 528}. The 1986th and last links to 1048608, where only zeros
      // follow.
      std::uint32_t h[4] = {static_cast<std::uint32_t>(at), 512, 512,
                            static_cast<std::uint32_t>(at + 528)};
      std::memcpy(&s[at], h, 16);
      for (std::size_t k = 16; k < 528; ++k) s[at + k] = static_cast<char>('a' + k % 26);
    }
  }
  return s;
}

void BM_DbxWindowTest(benchmark::State& state, const std::string& kind) {
  std::string input = Input(kind);
  std::vector<std::uint16_t> out(8192);
  auto* p = reinterpret_cast<const unsigned char*>(input.data());
  for (auto _ : state) {
    std::size_t found = 0;
    // The step equals the 8176 start positions tested per window, so none is tested twice. The
    // loop asks for 16 bytes more than that, so a 16-byte header starting at position 8175 still
    // lies inside the window.
    for (std::size_t at = 0; at + 8192 <= kMiB; at += 8176) {
      found += tabrix::FindHeaderCandidates(p + at, 8176, out.data());
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
}
BENCHMARK_CAPTURE(BM_DbxWindowTest, text, std::string("text"));
BENCHMARK_CAPTURE(BM_DbxWindowTest, binary, std::string("binary"));
BENCHMARK_CAPTURE(BM_DbxWindowTest, zeros, std::string("zeros"));
BENCHMARK_CAPTURE(BM_DbxWindowTest, blocks, std::string("blocks"));

void BM_MbxMarkerSearch(benchmark::State& state, const std::string& kind) {
  std::string input = Input(kind);
  for (auto _ : state) {
    std::size_t found = 0;
    const char* p = input.data();
    const char* end = p + kMiB;
    // Each hit restarts the search one byte further on. After a hit on the last byte the length
    // left is 0, memchr returns null and the loop ends. "text" holds no 0x7F, so one call crosses
    // the whole MiB, while "binary" restarts about once in 256 bytes.
    while ((p = static_cast<const char*>(std::memchr(p, 0x7F, static_cast<std::size_t>(end - p))))) {
      ++found;
      ++p;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
}
BENCHMARK_CAPTURE(BM_MbxMarkerSearch, text, std::string("text"));
BENCHMARK_CAPTURE(BM_MbxMarkerSearch, binary, std::string("binary"));

// Times building an index, linking its blocks and counting the chain heads. Every eighth block has
// next 0, so chains are 8 blocks long and a million blocks give 125,000 heads.
void BM_IndexBuildAndLink(benchmark::State& state) {
  const auto blocks = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    tabrix::DbxBlockIndex index;
    for (std::uint32_t i = 0; i < blocks; ++i) {
      std::uint32_t at = i * 528;
      index.Add({at, at, (i % 8 == 7) ? 0 : at + 528, 512, false, false});
    }
    std::size_t heads = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
      std::uint64_t next = index.next(i);
      if (next == 0) continue;
      // The following entry is tried before the search. In a million blocks every link that isn't
      // 0 leads to it, so this measures the path without Find.
      std::size_t t = i + 1 < index.size() && index.position(i + 1) == next ? i + 1 : index.Find(next);
      if (t != tabrix::DbxBlockIndex::kNotFound) index.MarkPredecessor(t);
    }
    for (std::size_t i = 0; i < index.size(); ++i) heads += !index.has_predecessor(i);
    benchmark::DoNotOptimize(heads);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks));
}
BENCHMARK(BM_IndexBuildAndLink)->Arg(1000000);

// The pool is made and destroyed inside the timed loop, so the cost of its growth and release is
// spread over the 100,000 allocations.
void BM_NodePoolAllocate(benchmark::State& state) {
  for (auto _ : state) {
    tabrix::NodePool pool;
    for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(pool.Allocate(56));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100000));
}
BENCHMARK(BM_NodePoolAllocate);

}  // namespace

BENCHMARK_MAIN();
