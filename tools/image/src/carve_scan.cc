#include "carve_scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "layout/bytes.h"
#include "layout/mbx_layout.h"
#include "mail_start.h"

namespace tabrix_image {
namespace {

constexpr std::uint32_t kHeader = sizeof(dbx_layout::DataBlockHeader);
constexpr std::uint32_t kArea = dbx_layout::kDataAreaSize;
constexpr std::uint32_t kBlock = dbx_layout::kFreedBlockTotal;
constexpr std::uint32_t kRecordHeader = sizeof(mbx_layout::RecordHeader);
// Bytes behind a header the scan looks at: the header and the probe's text.
constexpr std::size_t kLookAhead = kHeader + 16;
constexpr std::size_t kWindow = 256 << 10;
// Windows examined but not yet merged, per thread: enough to keep every
// thread busy while one slow read holds up the merge.
constexpr std::size_t kAheadPerThread = 4;
// What those windows may hold at most before no new one is begun: forged
// bytes make a header every 4 bytes, 4 MiB of findings a window.
constexpr std::size_t kMostWaiting = 16 << 20;

using tabrix_bytes::LoadLe32;

struct Window {
  std::uint64_t pos = 0;
  std::uint64_t length = 0;
  std::uint64_t header_end = 0;  // headers lie inside the window's region
};

struct WindowFindings {
  // Once the bounds are met in media order, a window only counts: nothing
  // it finds would be kept.
  bool keep_blocks = true, keep_records = true;
  std::uint64_t blocks_seen = 0, records_seen = 0;
  std::vector<Block> blocks;
  std::vector<Record> records;
  std::size_t Bytes() const {
    return blocks.capacity() * sizeof(Block) + records.capacity() * sizeof(Record);
  }
};

// A block header or a record marker at d[p], d[p + kLookAhead) readable.
void Try(const unsigned char* d, std::size_t p, const Window& w, WindowFindings& out) {
  const std::uint64_t at = w.pos + p;
  if (at + kHeader > w.header_end) return;
  const unsigned char* h = d + p;
  const unsigned char c = h[5];
  if ((c == 1 || c == 2) && h[6] == 0 && h[7] == 0) {
    const std::uint32_t size = LoadLe32(h + 4), used = LoadLe32(h + 8);
    const bool counted = size == kArea && used >= 1 && used <= kArea;
    const bool fixed = size == dbx_layout::kFreedBlockFree && used == kBlock;
    if (counted || fixed) {
      ++out.blocks_seen;
      if (out.keep_blocks) {
        Block b;
        b.word = (at & Block::kPosition) | (std::uint64_t{counted ? used : 0} & 0x3FF) << 48 |
                 (fixed ? Block::kFixed : 0) |
                 (LooksLikeMailStart(h + kHeader) ? Block::kStart : 0);
        b.own = LoadLe32(h);
        b.next = LoadLe32(h + 12);
        out.blocks.push_back(b);
      }
    }
  }
  if (h[0] == 0 && h[1] == 0x7F && h[2] == 0 && h[3] == 0x7F) {
    const std::uint32_t size = LoadLe32(h + 8), text = LoadLe32(h + 12);
    const std::uint64_t rounded =
        (std::uint64_t{kRecordHeader} + text + mbx_layout::kRecordAlign - 1) &
        ~std::uint64_t{mbx_layout::kRecordAlign - 1};
    if (text != 0 && size == rounded &&
        (LooksLikeMailStart(h + kRecordHeader) || StartsWithField(h + kRecordHeader, 16))) {
      ++out.records_seen;
      if (out.keep_records) out.records.push_back({at, size});
    }
  }
}

std::uint64_t Word(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

bool Zero64(const unsigned char* p) {
  std::uint64_t w[8];
  std::memcpy(w, p, sizeof w);
  return ((w[0] | w[1]) | (w[2] | w[3]) | (w[4] | w[5]) | (w[6] | w[7])) == 0;
}

// Every header in the window; d holds its bytes and kLookAhead more (zeros
// past what could be read).
void Examine(const unsigned char* d, const Window& w, WindowFindings& out) {
  const auto n = static_cast<std::size_t>(w.length);
  std::size_t next_p = 0;
  // Both structures need a zero byte (a block header at p + 6 and p + 7,
  // a record marker at p and p + 2): words without one are skipped. The
  // word behind the window is looked at too: a header in the window's last
  // bytes has its zero bytes there, and the next window does not try it.
  for (std::size_t q = 0; q < n + 8; q += 8) {
    // Runs of 64 zero bytes with a zero word on both sides: each of their
    // words would be passed over as below, all at once.
    if (q >= 8 && Word(d + q - 8) == 0) {
      std::size_t r = q;
      while (r + 64 <= n && r + 72 <= n + kLookAhead && Zero64(d + r) && Word(d + r + 64) == 0) {
        r += 64;
      }
      if (r > q) {
        next_p = std::max(next_p, r);
        q = r - 8;
        continue;
      }
    }
    std::uint64_t v;
    std::memcpy(&v, d + q, 8);
    if (((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0) continue;
    // Zeros on both sides too (free space is mostly zeros): no position
    // near this word has the nonzero byte 5 of a header or 1 of a marker.
    if (v == 0 && q >= 8 && q + 16 <= n + kLookAhead) {
      std::uint64_t before, after;
      std::memcpy(&before, d + q - 8, 8);
      std::memcpy(&after, d + q + 8, 8);
      if (before == 0 && after == 0) {
        next_p = std::max(next_p, q + 8);
        continue;
      }
    }
    const std::size_t from = std::max(next_p, q >= 7 ? q - 7 : 0);
    const std::size_t to = std::min(n, q + 8);
    for (std::size_t p = from; p < to; ++p) Try(d, p, w, out);
    next_p = to;
  }
}

// The windows in media order, handed out one at a time.
class Windows {
 public:
  explicit Windows(const std::vector<tabrix::ByteRun>& regions) : regions_(regions) {
    while (region_ < regions_.size() && regions_[region_].length == 0) ++region_;
    if (region_ < regions_.size()) pos_ = regions_[region_].offset;
  }
  bool Next(Window* w) {
    if (region_ >= regions_.size()) return false;
    const tabrix::ByteRun& r = regions_[region_];
    const std::uint64_t end = r.offset + r.length;
    w->pos = pos_;
    w->length = std::min<std::uint64_t>(kWindow, end - pos_);
    w->header_end = end;
    pos_ += w->length;
    if (pos_ >= end) {
      do {
        ++region_;
      } while (region_ < regions_.size() && regions_[region_].length == 0);
      if (region_ < regions_.size()) pos_ = regions_[region_].offset;
    }
    return true;
  }

 private:
  const std::vector<tabrix::ByteRun>& regions_;
  std::size_t region_ = 0;
  std::uint64_t pos_ = 0;
};

unsigned ThreadCount(unsigned asked) {
  if (asked != 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::max(1u, std::min(cores, 8u));
}

}  // namespace

ScanFindings ScanForStructures(const ScanInput& input) {
  ScanFindings out;
  std::uint64_t total = 0;
  for (const tabrix::ByteRun& r : input.regions) total += r.length;
  const std::uint64_t block_bound = CarveBlockBound(total);
  const std::uint64_t record_bound = CarveRecordBound(total);
  const unsigned threads = ThreadCount(input.threads);
  // Room for all that may be kept, asked of the system once: pages not
  // written stay unused, and the index is never copied as it grows.
  out.blocks.reserve(static_cast<std::size_t>(block_bound));
  out.records.reserve(static_cast<std::size_t>(record_bound));

  std::mutex mutex;
  std::condition_variable changed;
  Windows windows(input.regions);
  std::size_t claimed = 0;  // windows handed out
  std::size_t merged = 0;   // windows whose findings are in `out`
  bool finished = false;    // no window left, or stopped
  std::uint64_t done = 0;
  // Findings waiting for the windows before them, by window number: at most
  // kAheadPerThread windows per thread past the merge.
  std::map<std::size_t, WindowFindings> waiting;
  std::size_t waiting_bytes = 0;
  bool blocks_full = false, records_full = false;

  // Appends what a window found, in order, as far as the bounds allow.
  auto merge = [&](WindowFindings& f) {
    const std::uint64_t room_b =
        block_bound - std::min<std::uint64_t>(block_bound, out.blocks.size());
    const std::uint64_t take_b = std::min<std::uint64_t>(room_b, f.blocks.size());
    out.blocks.insert(out.blocks.end(), f.blocks.begin(), f.blocks.begin() + take_b);
    out.blocks_dropped += f.blocks_seen - take_b;
    blocks_full = out.blocks.size() >= block_bound;
    const std::uint64_t room_r =
        record_bound - std::min<std::uint64_t>(record_bound, out.records.size());
    const std::uint64_t take_r = std::min<std::uint64_t>(room_r, f.records.size());
    out.records.insert(out.records.end(), f.records.begin(), f.records.begin() + take_r);
    out.records_dropped += f.records_seen - take_r;
    records_full = out.records.size() >= record_bound;
  };

  auto work = [&]() {
    std::vector<unsigned char> buffer(kWindow + kLookAhead);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The next window in order is always begun, so the merge goes on.
      changed.wait(lock, [&] {
        return finished || claimed == merged ||
               (claimed < merged + kAheadPerThread * threads && waiting_bytes < kMostWaiting);
      });
      if (finished) return;
      Window w;
      if (!windows.Next(&w)) {
        finished = true;
        changed.notify_all();
        return;
      }
      // Progress counts what is merged: the callback runs on one thread at
      // a time, with the figures rising.
      if (input.progress && !input.progress(done, total)) {
        out.stopped = true;
        finished = true;
        changed.notify_all();
        return;
      }
      const std::size_t number = claimed++;
      WindowFindings found;
      found.keep_blocks = !blocks_full;
      found.keep_records = !records_full;
      lock.unlock();

      const std::size_t want = static_cast<std::size_t>(w.length + kLookAhead);
      tabrix::Source::ReadResult r = input.media.Read(w.pos, buffer.data(), want);
      std::memset(buffer.data() + r.bytes, 0, buffer.size() - r.bytes);
      Examine(buffer.data(), w, found);

      lock.lock();
      waiting_bytes += found.Bytes();
      waiting.emplace(number, std::move(found));
      for (auto it = waiting.begin(); it != waiting.end() && it->first == merged;
           it = waiting.erase(it)) {
        waiting_bytes -= it->second.Bytes();
        merge(it->second);
        ++merged;
      }
      done += w.length;
      changed.notify_all();
    }
  };

  if (threads == 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }
  out.scanned = done;
  return out;
}

}  // namespace tabrix_image
