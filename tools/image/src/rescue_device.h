// Reading a failing medium as a rescue does: every request aligned to the
// medium's sector size; a failed request is not split sector by sector but
// skipped past, with skips that grow while the reads after them fail too;
// no retries; and, asked for, a later pass that comes back for the edges of
// what was left. Each bad sector is asked at most twice.
#ifndef TABRIX_IMAGE_SRC_RESCUE_DEVICE_H_
#define TABRIX_IMAGE_SRC_RESCUE_DEVICE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "medium.h"
#include "tabrix/recovery.h"

namespace tabrix_image {

class RescueDevice final : public tabrix::Device {
 public:
  // The first skip after a failed request; each failure right behind a
  // skip doubles it, up to a 64th of the medium (at least this, at most
  // 1 GiB).
  static constexpr std::uint64_t kFirstSkip = 64 << 10;
  // Requests of the scrape through areas never asked.
  static constexpr std::size_t kScrapeRequest = 64 << 10;

  explicit RescueDevice(std::shared_ptr<Medium> medium);

  std::uint64_t Size() override { return size_; }
  // A read that touches what could not be read fails for the whole call:
  // kMediaError where sectors are bad for good, else kFailed, so that the
  // source above reads the call again in sector pieces, which are answered
  // from this device's memory and the bytes this call read.
  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count, std::size_t* got) override;
  bool ConcurrentReads() const override { return medium_->ConcurrentReads(); }

  // Comes back for what the pass left: areas skipped are read with
  // ordinary requests, then each area a failed request lost is read sector
  // by sector inward from both its edges until a sector fails on each side;
  // what lies between those two is left unread. True when any byte became
  // readable (what was read before should then be read again).
  bool Scrape();

  // What could not be read, ascending, merged.
  std::vector<tabrix::ByteRun> Unread() const;

  // What this device knows of the medium, for another reader of it (a
  // child process that reads a file system through a device of its own),
  // and that knowledge taken back: areas not known here take the other's
  // kind, so that no sector is asked more often than one device would.
  struct KnownArea {
    std::uint64_t offset = 0, length = 0;
    std::uint8_t kind = 0;
  };
  std::vector<KnownArea> Known() const;
  void Adopt(const std::vector<KnownArea>& areas);
  std::uint32_t sector() const { return sector_; }
  std::uint64_t most_skip() const { return most_skip_; }

 private:
  enum class Kind : std::uint8_t {
    kFailed,   // lost to a failed request: each sector asked once
    kSkipped,  // skipped past after a failure: never asked
    kBad,      // for good: never asked again
  };
  struct Area {
    std::uint64_t end;
    Kind kind;
  };

  // The first area that ends past `from` and starts before `to`, or
  // areas_.end(). Under mutex_.
  std::map<std::uint64_t, Area>::const_iterator FirstIn(std::uint64_t from, std::uint64_t to) const;
  // [from, to) becomes `kind` (none: readable). Under mutex_.
  void Assign(std::uint64_t from, std::uint64_t to, const Kind* kind);
  // A failed request [from, to): remembered, and the area behind it skipped.
  void Failed(std::uint64_t from, std::uint64_t to);
  // One request of [from, to) into out (which holds [out_from, out_to)),
  // through a sector buffer where the request sticks out of it.
  ReadStatus Request(std::uint64_t from, std::uint64_t to, unsigned char* out,
                     std::uint64_t out_from, std::uint64_t out_to);
  bool ScrapeEdges(std::uint64_t from, std::uint64_t to);

  std::shared_ptr<Medium> medium_;
  const std::uint64_t size_;
  const std::uint32_t sector_;
  const std::uint64_t most_skip_;
  const std::uint64_t serial_;                // tells this device's kept call from another's
  std::atomic<std::uint64_t> generation_{0};  // a scrape makes kept calls stale
  mutable std::mutex mutex_;                  // never held while the medium is asked
  std::map<std::uint64_t, Area> areas_;       // start → area, disjoint
  // Requests being asked now: one that overlaps waits for it, so that two
  // threads never ask the same sector at once.
  std::vector<tabrix::ByteRun> in_flight_;
  std::condition_variable done_;
  std::uint64_t last_skip_end_ = ~std::uint64_t{0};
  std::uint64_t last_skip_ = 0;
};

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_RESCUE_DEVICE_H_
