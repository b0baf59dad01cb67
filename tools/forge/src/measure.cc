/*
 * Computes for recovered messages their length, their SHA-256 and the spans that read as zeros,
 * each with its cause. The messages are shared out over a few threads by an atomic counter, and
 * those already marked done keep the values they have. Each message is handled by one thread,
 * which walks its segments in order, feeds their bytes to the hash and translates file positions
 * into positions within the message. The message list must not be resized while this runs.
 */
#include <algorithm>
#include <atomic>
#include <thread>

#include "recover.h"
#include "sha256.h"

namespace forge {

namespace {

void Measure(Recovered& m, const Layout& layout, const Image& image) {
  Sha256 h;
  std::string buf;
  std::uint64_t logical = 0;
  m.length = 0;
  m.zeros.clear();
  // Joins a span to the last one when it follows directly with the same cause: 0..512 and then 512
  // bytes at 512 become one span of 1024.
  auto zero = [&](std::uint64_t at, std::uint64_t n, ZeroCause cause) {
    if (n == 0) return;
    if (!m.zeros.empty() && m.zeros.back().cause == cause &&
        m.zeros.back().offset + m.zeros.back().length == at)
      m.zeros.back().length += n;
    else
      m.zeros.push_back({at, n, cause});
  };
  for (const Segment& s : m.segments) {
    if (const char* p = image.Direct(s.offset, s.length)) {
      h.Update(p, s.length);
    } else {
      buf.resize(s.length);
      image.Read(s.offset, s.length, &buf[0]);
      h.Update(buf.data(), buf.size());
    }
    // Where the zeros come from, in the order they lie.
    std::vector<ZeroSpan> spans;
    // File positions become message positions. If 300 bytes came before a segment at 1000, a
    // zeroed range at 1100 is reported at 400.
    for (const Segment& z : Overlaps(layout.zeroed, s.offset, s.length))
      spans.push_back({logical + (z.offset - s.offset), z.length, ZeroCause::zeroed_sector});
    for (const Segment& z : Overlaps(image.unreadable(), s.offset, s.length))
      spans.push_back({logical + (z.offset - s.offset), z.length, ZeroCause::unreadable});
    const std::uint64_t end = std::uint64_t{s.offset} + s.length;
    if (end > image.size()) {
      // Only the part behind the image's end counts. A segment at 900 of length 200 in an image of
      // 1000 bytes gives 100 truncated bytes, starting 100 into the segment.
      const std::uint64_t from = std::max<std::uint64_t>(s.offset, image.size());
      spans.push_back({logical + (from - s.offset), end - from, ZeroCause::truncated});
    }
    std::sort(spans.begin(), spans.end(),
              [](const ZeroSpan& a, const ZeroSpan& b) { return a.offset < b.offset; });
    for (const auto& z : spans) zero(z.offset, z.length, z.cause);
    logical += s.length;
  }
  m.length = logical;
  m.sha256 = m.openable ? h.Hex() : std::string();
}

}  // namespace

void MeasureAll(std::vector<Recovered>& messages, const std::vector<bool>& done,
                const Layout& layout, const Image& image) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (!done[i])
      for (const Segment& s : messages[i].segments) bytes += s.length;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Below 64 MiB of pending data one thread does the work; above that at most 8 are used. The
  // calling thread is one of them, so the pool starts at 1.
  const unsigned threads = bytes < (64u << 20) ? 1 : std::min(cores, 8u);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add hands out each index once, so no two threads touch the same message and no lock is
    // needed.
    for (std::size_t i; (i = next.fetch_add(1)) < messages.size();)
      if (!done[i]) Measure(messages[i], layout, image);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

}  // namespace forge
