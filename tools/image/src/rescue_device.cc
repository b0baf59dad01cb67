/*
 * Serves reads of a failing medium while remembering in areas_ which ranges could not be read, so
 * that ReadAt asks the medium only for what lies between them. Request does the aligned I/O; when
 * it reports a media error, Failed records the range and marks the stretch behind it as skipped.
 * Scrape returns to skipped areas first, then to the edges of failed ones, and clears what it can
 * read. mutex_ guards the map and the requests in flight, and is released around each request. A
 * per-thread copy of the last failing call answers its repeat in smaller pieces.
 */
#include "rescue_device.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tabrix_image {
namespace {

using tabrix::ByteRun;
using tabrix::Device;

// Starts at 1 because a serial of 0 in last_call means that nothing is kept.
std::atomic<std::uint64_t> next_serial{1};

// With sectors of 512, Down(1000) is 512 and Up(1000) is 1024; a multiple of the sector size stays
// as it is.
std::uint64_t Down(std::uint64_t x, std::uint64_t s) { return x / s * s; }
std::uint64_t Up(std::uint64_t x, std::uint64_t s) { return (x + s - 1) / s * s; }

Device::ReadStatus Worse(Device::ReadStatus a, Device::ReadStatus b) {
  auto rank = [](Device::ReadStatus s) {
    return s == Device::ReadStatus::kMediaError ? 2 : s == Device::ReadStatus::kFailed ? 1 : 0;
  };
  return rank(a) >= rank(b) ? a : b;
}

// The last call on this thread that touched what could not be read: the
// source above reads that call again at once, in sector pieces, and gets
// them from here instead of asking the medium for each sector again.
struct LastCall {
  std::uint64_t serial = 0;  // the device's; 0: none
  std::uint64_t generation = 0;
  std::uint64_t from = 0, to = 0;
  std::vector<unsigned char> bytes;
  std::vector<tabrix::ByteRun> failed_now;  // failures that were for that call only
};
// One slot per thread, shared by all devices, which is why it carries a serial; being
// thread-local, it needs no lock.
thread_local LastCall last_call;

// Zeros in out (which holds [out_from, out_to)) where [from, to) meets it.
void ZeroIn(unsigned char* out, std::uint64_t out_from, std::uint64_t out_to, std::uint64_t from,
            std::uint64_t to) {
  const std::uint64_t a = std::max(from, out_from), b = std::min(to, out_to);
  if (a < b) std::memset(out + (a - out_from), 0, static_cast<std::size_t>(b - a));
}

}  // namespace

// The medium must not be null. The initializers rely on the declaration order: most_skip_ is
// computed from size_ and sector_. A 640 MiB medium gets a largest skip of 10 MiB; for 1 MiB a
// 64th would be 16 KiB, so the first skip's 64 KiB holds instead.
RescueDevice::RescueDevice(std::shared_ptr<Medium> medium)
    : medium_(std::move(medium)),
      size_(medium_->Size()),
      sector_(medium_->SectorSize()),
      most_skip_(std::max(Up(kFirstSkip, sector_),
                          std::min<std::uint64_t>(1u << 30, Down(size_ / 64, sector_)))),
      serial_(next_serial.fetch_add(1)) {}

std::map<std::uint64_t, RescueDevice::Area>::const_iterator RescueDevice::FirstIn(
    std::uint64_t from, std::uint64_t to) const {
  // Areas are disjoint, so of those starting at or before `from` only the last can reach past it;
  // one step back is enough.
  auto it = areas_.upper_bound(from);
  if (it != areas_.begin() && std::prev(it)->second.end > from) return std::prev(it);
  if (it != areas_.end() && it->first < to) return it;
  return areas_.end();
}

// Cuts [from, to) out of whatever areas it meets, then enters it with the new kind. Clearing [40,
// 60) inside an area [0, 100) leaves [0, 40) and [60, 100), both of the old kind.
void RescueDevice::Assign(std::uint64_t from, std::uint64_t to, const Kind* kind) {
  if (from >= to) return;
  auto it = areas_.upper_bound(from);
  if (it != areas_.begin() && std::prev(it)->second.end > from) --it;
  while (it != areas_.end() && it->first < to) {
    const std::uint64_t a = it->first;
    const Area area = it->second;
    it = areas_.erase(it);
    if (a < from) areas_.emplace(a, Area{from, area.kind});
    if (area.end > to) {
      areas_.emplace(to, Area{area.end, area.kind});
      // This area reached past `to`, and areas are disjoint, so no later one can start before
      // `to`.
      break;
    }
  }
  if (kind == nullptr) return;
  std::uint64_t f = from, t = to;
  // Neighbours that touch and have the same kind are joined, so that a lost stretch stays one area
  // with two edges for ScrapeEdges; those of another kind stay apart.
  auto next = areas_.find(to);
  if (next != areas_.end() && next->second.kind == *kind) {
    t = next->second.end;
    areas_.erase(next);
  }
  auto after = areas_.lower_bound(from);
  if (after != areas_.begin()) {
    auto before = std::prev(after);
    if (before->second.end == from && before->second.kind == *kind) {
      f = before->first;
      areas_.erase(before);
    }
  }
  areas_.emplace(f, Area{t, *kind});
}

void RescueDevice::Failed(std::uint64_t from, std::uint64_t to) {
  // A request of one sector names its bad sector; a longer one only says
  // that some sector in it is bad.
  const Kind lost = to - from <= sector_ ? Kind::kBad : Kind::kFailed;
  Assign(from, to, &lost);
  // A failure that starts exactly where the last skip ended doubles the skip. With sectors of 512,
  // a failure of [0, 4096) skips 64 KiB to 69632; if the request starting at 69632 fails as well,
  // 128 KiB behind it are skipped. The initial last_skip_end_ of all ones keeps the first failure
  // from counting as a repeat.
  const std::uint64_t skip =
      from == last_skip_end_ ? std::min(last_skip_ * 2, most_skip_) : Up(kFirstSkip, sector_);
  const std::uint64_t skip_to = std::min(Up(size_, sector_), to + skip);
  // Only what is not known yet is skipped.
  const Kind skipped = Kind::kSkipped;
  std::uint64_t pos = to;
  while (pos < skip_to) {
    // Both bounds are taken before Assign runs, since joining the new stretch to the area found
    // may erase that area. Where the area already covers pos, stop equals pos and Assign does
    // nothing.
    auto it = FirstIn(pos, skip_to);
    const std::uint64_t stop = it == areas_.end() ? skip_to : std::max(pos, it->first);
    const std::uint64_t resume = it == areas_.end() ? skip_to : it->second.end;
    Assign(pos, stop, &skipped);
    pos = resume;
  }
  last_skip_end_ = skip_to;
  last_skip_ = skip;
}

Device::ReadStatus RescueDevice::Request(std::uint64_t from, std::uint64_t to, unsigned char* out,
                                         std::uint64_t out_from, std::uint64_t out_to) {
  // The aligned part inside out goes straight there; the sectors at either
  // end that stick out of it go through a buffer.
  const std::uint64_t d_from = std::max(from, Up(out_from, sector_));
  const std::uint64_t d_to = std::min(to, Down(out_to, sector_));
  std::vector<unsigned char> bounce;
  Span spans[3];
  std::size_t n = 0;
  struct Bounced {
    std::uint64_t media, at;  // media offset, position in bounce
    std::uint64_t length;
  } bounced[2];
  std::size_t nb = 0;
  // No whole sector fits in out, as when it holds [100, 300) of sector [0, 512): the entire
  // request is bounced.
  if (d_from >= d_to) {
    bounce.resize(static_cast<std::size_t>(to - from));
    spans[n++] = {bounce.data(), bounce.size()};
    bounced[nb++] = {from, 0, to - from};
  } else {
    bounce.resize(static_cast<std::size_t>((d_from - from) + (to - d_to)));
    if (d_from > from) {
      spans[n++] = {bounce.data(), static_cast<std::size_t>(d_from - from)};
      bounced[nb++] = {from, 0, d_from - from};
    }
    spans[n++] = {out + (d_from - out_from), static_cast<std::size_t>(d_to - d_from)};
    if (to > d_to) {
      spans[n++] = {bounce.data() + (d_from - from), static_cast<std::size_t>(to - d_to)};
      bounced[nb++] = {d_to, d_from - from, to - d_to};
    }
  }
  std::size_t got = 0;
  const ReadStatus status = medium_->Read(from, spans, n, &got);
  // On failure the direct part of out may already have been written to; ReadAt zeroes the stretch
  // afterwards.
  if (status != ReadStatus::kOk) return status;
  for (std::size_t i = 0; i < nb; ++i) {
    const Bounced& b = bounced[i];
    const std::uint64_t a = std::max(b.media, out_from), e = std::min(b.media + b.length, out_to);
    if (a < e) {
      std::memcpy(out + (a - out_from), bounce.data() + b.at + (a - b.media),
                  static_cast<std::size_t>(e - a));
    }
  }
  // Past the medium's end (a file that shrank): zeros.
  ZeroIn(out, out_from, out_to, from + got, to);
  return ReadStatus::kOk;
}

Device::ReadStatus RescueDevice::ReadAt(std::uint64_t offset, void* out, std::size_t count,
                                        std::size_t* got) {
  *got = 0;
  if (offset >= size_ || count == 0) return ReadStatus::kOk;
  const std::uint64_t end = std::min<std::uint64_t>(offset + count, size_);
  count = static_cast<std::size_t>(end - offset);
  auto* bytes = static_cast<unsigned char*>(out);
  // Taken before any request, so that a Scrape or Adopt ending during this call leaves the copy
  // kept below with an old number, and it is not used.
  const std::uint64_t generation = generation_.load();

  if (last_call.serial == serial_ && last_call.generation == generation &&
      offset >= last_call.from && end <= last_call.to) {
    ReadStatus status = ReadStatus::kOk;
    // These failures are not in areas_, so the kept call has to report them itself.
    for (const tabrix::ByteRun& r : last_call.failed_now) {
      if (r.offset < end && r.offset + r.length > offset) status = ReadStatus::kFailed;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = FirstIn(offset, end); it != areas_.end() && it->first < end; ++it) {
        status = Worse(
            status, it->second.kind == Kind::kBad ? ReadStatus::kMediaError : ReadStatus::kFailed);
      }
    }
    *got = count;
    // One unreadable byte in the range turns the whole answer to zeros, so only pieces that avoid
    // the lost ranges get their bytes back.
    if (status != ReadStatus::kOk) {
      std::memset(bytes, 0, count);
    } else {
      std::memcpy(bytes, last_call.bytes.data() + (offset - last_call.from), count);
    }
    return status;
  }
  // Any call not answered from the copy drops it, and only a call that fails puts a new one in its
  // place.
  last_call.serial = 0;

  const std::uint64_t to = std::min(Up(end, sector_), Up(size_, sector_));
  ReadStatus worst = ReadStatus::kOk;
  std::vector<tabrix::ByteRun> failed_now;
  // Each round handles one stretch, either inside a known area or up to the start of the next one.
  for (std::uint64_t pos = Down(offset, sector_); pos < to;) {
    bool known = false;
    Kind kind = Kind::kBad;
    std::uint64_t stretch_end;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        // Looked up again after every wait, because the request waited for may have added areas
        // here.
        auto it = FirstIn(pos, to);
        if (it != areas_.end() && it->first <= pos) {
          known = true;
          kind = it->second.kind;
          stretch_end = std::min(to, it->second.end);
          break;
        }
        stretch_end = it == areas_.end() ? to : it->first;
        const bool busy = std::any_of(in_flight_.begin(), in_flight_.end(), [&](const ByteRun& r) {
          return r.offset < stretch_end && pos < r.offset + r.length;
        });
        if (!busy) break;
        // What the other request learns decides what this one asks.
        done_.wait(lock);
      }
      // Claimed under the same lock as the overlap check, so no second ReadAt can claim any of
      // these sectors in between.
      if (!known) in_flight_.push_back({pos, stretch_end - pos});
    }
    if (known) {
      ZeroIn(bytes, offset, end, pos, stretch_end);
      worst = Worse(worst, kind == Kind::kBad ? ReadStatus::kMediaError : ReadStatus::kFailed);
      pos = stretch_end;
      continue;
    }
    const ReadStatus s = Request(pos, stretch_end, bytes, offset, end);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Claimed stretches never overlap, so start and length pick out exactly the entry pushed
      // above.
      in_flight_.erase(std::find_if(in_flight_.begin(), in_flight_.end(), [&](const ByteRun& r) {
        return r.offset == pos && r.length == stretch_end - pos;
      }));
      // Recorded before the lock that drops the claim is released, so a waiting thread finds the
      // new areas when it looks again. Only media errors enter the map; after any other failure a
      // later call may ask the medium again.
      if (s == ReadStatus::kMediaError) Failed(pos, stretch_end);
    }
    // Waiters may be after different stretches, so all are woken and each checks its own.
    done_.notify_all();
    if (s != ReadStatus::kOk) {
      ZeroIn(bytes, offset, end, pos, stretch_end);
      if (s == ReadStatus::kMediaError) {
        worst = ReadStatus::kMediaError;
      } else {
        failed_now.push_back({pos, stretch_end - pos});
        worst = Worse(worst, ReadStatus::kFailed);
      }
    }
    // If Failed marked the bytes behind this stretch as skipped, the next round finds them known
    // and does not ask for them.
    pos = stretch_end;
  }
  *got = count;
  if (worst != ReadStatus::kOk) {
    last_call.serial = serial_;
    last_call.generation = generation;
    last_call.from = offset;
    last_call.to = end;
    last_call.bytes.assign(bytes, bytes + count);
    last_call.failed_now = std::move(failed_now);
  }
  return worst;
}

// Must be called without mutex_, which it takes only to record the result. In an area of eight
// sectors, 0 to 7, with 2 and 5 bad, it reads 0 and 1, then 7 and 6, and leaves 2 to 5 unread,
// although 3 and 4 were never tried here.
bool RescueDevice::ScrapeEdges(std::uint64_t from, std::uint64_t to) {
  std::vector<unsigned char> sector(sector_);
  auto one = [&](std::uint64_t at) {
    return Request(at, at + sector_, sector.data(), at, at + sector_);
  };
  std::uint64_t lo = from, hi = to;
  ReadStatus stop = ReadStatus::kOk;
  while (lo < hi && (stop = one(lo)) == ReadStatus::kOk) lo += sector_;
  // The sector that stopped the left edge is not asked again from the right.
  const std::uint64_t floor = lo < hi ? lo + sector_ : hi;
  ReadStatus stop_right = ReadStatus::kOk;
  while (hi > floor && (stop_right = one(hi - sector_)) == ReadStatus::kOk) hi -= sector_;
  std::lock_guard<std::mutex> lock(mutex_);
  Assign(from, lo, nullptr);
  Assign(hi, to, nullptr);
  // What lies between the two failures stays unread, for good unless only
  // a passing failure stopped the edges.
  const Kind rest =
      stop == ReadStatus::kFailed || stop_right == ReadStatus::kFailed ? Kind::kFailed : Kind::kBad;
  // When every sector was read, lo equals hi and this does nothing. An area left as kFailed is
  // tried again by the next Scrape, one left as kBad is not.
  Assign(lo, hi, &rest);
  return lo > from || hi < to;
}

bool RescueDevice::Scrape() {
  bool any = false;
  // Areas skipped past: ordinary requests, no skipping now.
  std::vector<unsigned char> buffer(kScrapeRequest);
  for (std::uint64_t cursor = 0;;) {
    std::uint64_t a = 0, e = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = areas_.lower_bound(cursor);
      while (it != areas_.end() && it->second.kind != Kind::kSkipped) ++it;
      if (it == areas_.end()) break;
      // The bounds are copied because the Assign calls below erase or split this area while the
      // loop walks it.
      a = it->first;
      e = it->second.end;
    }
    for (std::uint64_t p = a; p < e;) {
      const std::uint64_t q = std::min<std::uint64_t>(e, p + kScrapeRequest);
      const ReadStatus s = Request(p, q, buffer.data(), p, q);
      std::lock_guard<std::mutex> lock(mutex_);
      if (s == ReadStatus::kOk) {
        Assign(p, q, nullptr);
        any = true;
      } else {
        // Recorded through Assign and not Failed, so no new skip arises. A longer piece becomes
        // kFailed, and its edges are taken up in the second half of this same pass.
        const Kind lost = q - p <= sector_ ? Kind::kBad : Kind::kFailed;
        Assign(p, q, &lost);
      }
      p = q;
    }
    // Moving past the whole area means that each skipped area is visited once, whatever became of
    // its pieces.
    cursor = e;
  }
  // Areas failed requests lost: their edges, sector by sector.
  std::vector<tabrix::ByteRun> failed;
  {
    // A copy of the list, since ScrapeEdges takes mutex_ itself and changes areas_.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [a, area] : areas_) {
      if (area.kind == Kind::kFailed) failed.push_back({a, area.end - a});
    }
  }
  // ScrapeEdges stands on the left of || so that it runs for every area; on the right it would be
  // passed over once `any` is true.
  for (const tabrix::ByteRun& r : failed) any = ScrapeEdges(r.offset, r.offset + r.length) || any;
  // What this thread kept of an earlier call may now be readable.
  generation_.fetch_add(1);
  return any;
}

std::vector<tabrix::ByteRun> RescueDevice::Unread() const {
  std::vector<tabrix::ByteRun> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [a, area] : areas_) {
    if (a >= size_) break;
    // An area may run to the end of the last, partly filled sector: with a size of 1000 and
    // sectors of 512 it ends at 1024 and is reported up to 1000.
    const std::uint64_t e = std::min(area.end, size_);
    // Areas of different kinds can touch without being joined in the map; here the kind does not
    // matter, so they become one run.
    if (!out.empty() && out.back().offset + out.back().length == a) {
      out.back().length += e - a;
    } else {
      out.push_back({a, e - a});
    }
  }
  return out;
}

std::vector<RescueDevice::KnownArea> RescueDevice::Known() const {
  std::vector<KnownArea> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [a, area] : areas_) {
    out.push_back({a, area.end - a, static_cast<std::uint8_t>(area.kind)});
  }
  return out;
}

void RescueDevice::Adopt(const std::vector<KnownArea>& areas) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const KnownArea& k : areas) {
    // Relies on kBad being the highest value of Kind; entries with an unknown kind, no length or a
    // start past the end are ignored.
    if (k.kind > static_cast<std::uint8_t>(Kind::kBad) || k.length == 0 || k.offset >= size_) {
      continue;
    }
    const Kind kind = static_cast<Kind>(k.kind);
    // Limiting the length first keeps a huge one from wrapping the sum around.
    const std::uint64_t to = std::min(size_, k.offset + std::min(k.length, size_));
    std::uint64_t pos = k.offset;
    // Fills only the gaps between areas already known here, so this device's own kinds win over
    // the adopted ones.
    while (pos < to) {
      auto it = FirstIn(pos, to);
      const std::uint64_t stop = it == areas_.end() ? to : std::max(pos, it->first);
      const std::uint64_t resume = it == areas_.end() ? to : it->second.end;
      Assign(pos, stop, &kind);
      pos = resume;
    }
  }
  generation_.fetch_add(1);
}

}  // namespace tabrix_image
