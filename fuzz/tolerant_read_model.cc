/*
 * Replays one call against a file held in memory: a seek and a read of the whole range, then,
 * where that read fails, a seek back and reads that stop at sector boundaries, with zeros for what
 * fails. Every seek and read goes through one counting object, so their order and number decide
 * which of them an n-th fault hits.
 */
#include "tolerant_read_model.h"

namespace fuzz_targets {
namespace {

constexpr std::uint64_t kSector = 512;

class Platform {
 public:
  Platform(const std::string& file, const std::vector<bool>& bad, const CallFaults& faults)
      : file_(file), bad_(bad), faults_(faults) {}

  bool Seek() {
    ++seeks_;
    return !Hits(seeks_, faults_.seek_n, faults_.seek_persistent);
  }
  // A read of count bytes at offset: false when it fails; else the bytes
  // the file has there (fewer at its end).
  bool Read(std::uint64_t offset, std::uint32_t count, std::string* out) {
    ++reads_;
    if (Hits(reads_, faults_.read_n, faults_.read_persistent)) return false;
    if (count != 0) {
      // One bad sector fails the whole read: offset 500, count 20 touches sectors 0 and 1.
      for (std::uint64_t s = offset / kSector; s <= (offset + count - 1) / kSector; ++s) {
        if (s < bad_.size() && bad_[s]) return false;
      }
    }
    out->clear();
    if (offset < file_.size()) out->assign(file_, offset, count);
    return true;
  }

 private:
  static bool Hits(long count, long n, bool persistent) {
    return n != 0 && (persistent ? count >= n : count == n);
  }
  const std::string& file_;
  const std::vector<bool>& bad_;
  CallFaults faults_;
  long reads_ = 0, seeks_ = 0;
};

}  // namespace

ReadOutcome ModelTolerantRead(const std::string& file, const std::vector<bool>& bad_sectors,
                              const ReadCall& call, const CallFaults& faults) {
  Platform platform(file, bad_sectors, faults);
  ReadOutcome out;
  const std::uint64_t start = call.position;
  bool have_start = platform.Seek();  // learning the current position
  std::string got;
  if (platform.Read(start, call.count, &got)) {
    out.result = 0;
    out.bytes_read = static_cast<std::uint32_t>(got.size());
    out.bytes = got;
    out.position_known = true;
    out.position = start + got.size();
    return out;
  }
  // A failed first seek matters only once the whole read has failed, and then no second seek is
  // counted.
  if (!have_start || !platform.Seek()) {
    out.result = -5;
    return out;
  }
  std::string bytes;
  std::uint64_t at = start;
  auto piece = [&](std::uint32_t length, bool positioned) {
    std::string part;
    // A failed seek skips the read, leaving it uncounted; short reads at the file's end are
    // zero-filled too.
    if (!positioned || !platform.Read(at, length, &part)) part.clear();
    part.resize(length, '\0');
    bytes += part;
    at += length;
  };
  std::uint64_t end = start + call.count;
  // The seek back already serves this piece: start 700, count 1000 gives 324, 512 and 164 bytes.
  if (start % kSector != 0 && call.count > 0) {
    std::uint64_t first = kSector - start % kSector;
    piece(static_cast<std::uint32_t>(first < call.count ? first : call.count), true);
  }
  while (at < end) {
    std::uint64_t length = end - at < kSector ? end - at : kSector;
    piece(static_cast<std::uint32_t>(length), platform.Seek());
  }
  out.result = 1;
  out.bytes_read = call.count;
  out.bytes = bytes;
  out.position_known = platform.Seek();
  out.position = end;
  return out;
}

}  // namespace fuzz_targets
