#include "tabrix_image/media_hashes.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "layout/bytes.h"

namespace tabrix_image {

namespace {

using tabrix_bytes::HexText;

}  // namespace

// One read of the media feeds the three digests, each on a thread of its
// own: together they would run at a third of the slowest one's speed, which
// is already far below the media's.
MediaHashes HashMedia(const tabrix::Source& media, const std::atomic<bool>& stop,
                      const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  constexpr std::size_t kSlots = 8;
  struct Slot {
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    int pending = 0;  // digests yet to take it
  };
  std::vector<Slot> slots(kSlots);
  for (Slot& slot : slots) slot.bytes.resize(kChunk);
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t filled = 0;  // chunks read so far
  bool ended = false;

  // Each digest's state on cache lines of its own: side by side, the three
  // threads' writes to their states (one per 64-byte block) would pull the
  // same lines from core to core, and md5 ran a third slower than alone.
  struct alignas(128) Md5 {
    md5_ctx ctx;
  } md5;
  struct alignas(128) Sha1 {
    sha1_ctx ctx;
  } sha1;
  struct alignas(128) Sha256 {
    sha256_ctx ctx;
  } sha256;
  md5_init(&md5.ctx);
  sha1_init(&sha1.ctx);
  sha256_init(&sha256.ctx);
  const std::function<void(std::size_t, const unsigned char*)> digests[] = {
      [&](std::size_t n, const unsigned char* d) { md5_update(&md5.ctx, n, d); },
      [&](std::size_t n, const unsigned char* d) { sha1_update(&sha1.ctx, n, d); },
      [&](std::size_t n, const unsigned char* d) { sha256_update(&sha256.ctx, n, d); },
  };
  constexpr int kDigests = 3;
  std::vector<std::thread> workers;
  for (const auto& digest : digests) {
    workers.emplace_back([&, &digest = digest] {
      // md5 sets the pass's pace; sha1 and sha256 run at twice its speed and
      // yield their core to it (and to the scan) where cores are few.
      if (&digest != &digests[0]) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
      for (std::uint64_t next = 0;; ++next) {
        Slot* slot;
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return next < filled || ended; });
          if (next >= filled) return;
          slot = &slots[next % kSlots];
        }
        digest(slot->size, slot->bytes.data());
        std::lock_guard<std::mutex> lock(mutex);
        if (--slot->pending == 0) changed.notify_all();
      }
    });
  }

  MediaHashes out;
  const std::uint64_t size = media.size();
  bool whole = true;
  for (std::uint64_t at = 0, chunk = 0; at < size; ++chunk) {
    if (stop.load()) {
      whole = false;
      break;
    }
    Slot& slot = slots[chunk % kSlots];
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slot.pending == 0; });
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - at));
    tabrix::Source::ReadResult r = media.Read(at, slot.bytes.data(), want);
    if (r.bytes == 0) break;
    for (const tabrix::ByteRun& u : r.unreadable) out.unreadable += u.length;
    at += r.bytes;
    if (progress) progress(at, size);
    std::lock_guard<std::mutex> lock(mutex);
    slot.size = r.bytes;
    slot.pending = kDigests;
    ++filled;
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
  }
  for (std::thread& t : workers) t.join();
  if (!whole) return out;
  std::uint8_t d[SHA256_DIGEST_SIZE];
  md5_digest(&md5.ctx, MD5_DIGEST_SIZE, d);
  out.md5 = HexText(d, MD5_DIGEST_SIZE);
  sha1_digest(&sha1.ctx, SHA1_DIGEST_SIZE, d);
  out.sha1 = HexText(d, SHA1_DIGEST_SIZE);
  sha256_digest(&sha256.ctx, SHA256_DIGEST_SIZE, d);
  out.sha256 = HexText(d, SHA256_DIGEST_SIZE);
  out.complete = true;
  return out;
}

}  // namespace tabrix_image
