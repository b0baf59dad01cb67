/*
 * Serves byte ranges to readers of a folder from a device, from memory or from a window onto
 * another source. Source is a thin handle that checks its arguments and passes each call to the
 * SourceCore behind it. For a device, one large request is tried first, and smaller ones follow
 * only where that fails or where bad sectors are already known. Stretches that fail come back as
 * zeros and are listed as runs, which the range and reader layers translate or collect on the way
 * up. Threads share the record of bad sectors, guarded by its own mutex.
 */
#include <algorithm>
#include <cstring>

#include "recovery/source_core.h"
#include "tabrix/tabrix.h"

namespace tabrix {

Device::~Device() = default;

namespace detail {

// Only the last run is looked at, so runs must arrive in ascending order to merge fully: {512,
// 512} followed by 1024, 512 becomes {512, 1024}.
void AddRun(std::vector<ByteRun>& runs, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return;
  if (!runs.empty() && runs.back().offset + runs.back().length == offset) {
    runs.back().length += length;
  } else {
    runs.push_back({offset, length});
  }
}

// The size is asked once and kept, so every later read is bounded by it. device_ must stay
// declared before size_, which is initialized from it.
TolerantSource::TolerantSource(std::shared_ptr<Device> device)
    : device_(std::move(device)), size_(device_->Size()) {}

Device::ReadStatus TolerantSource::DeviceRead(std::uint64_t offset, unsigned char* out,
                                              std::size_t count, std::size_t* got) {
  *got = 0;
  if (device_->ConcurrentReads()) return device_->ReadAt(offset, out, count, got);
  std::lock_guard<std::mutex> lock(device_mutex_);
  return device_->ReadAt(offset, out, count, got);
}

Source::ReadResult TolerantSource::Read(std::uint64_t offset, void* out, std::size_t count) {
  Source::ReadResult result;
  if (offset >= size_) return result;
  // Subtracting from size_ rather than adding to offset keeps a huge count from overflowing.
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  if (count == 0) return result;
  auto* bytes = static_cast<unsigned char*>(out);
  const std::uint64_t end = offset + count;
  bool known_bad;
  {
    std::lock_guard<std::mutex> lock(bad_mutex_);
    // The last byte is end - 1, which count > 0 makes valid: 100 bytes at 1000 touch sectors 1 and
    // 2.
    known_bad = !bad_.empty() && bad_.Overlaps(offset / kSector, (end - 1) / kSector);
  }
  if (!known_bad) {
    std::size_t got = 0;
    if (DeviceRead(offset, bytes, count, &got) == Device::ReadStatus::kOk) {
      // A request that succeeds reports the device's own count; the slower paths fill gaps with
      // zeros and report the full count.
      result.bytes = got;
      return result;
    }
    ReadPieces(bytes, offset, end, result.unreadable);
  } else {
    // Around the known-bad sectors: each stretch between them with one
    // request, falling back to pieces where one fails.
    std::uint64_t pos = offset;
    while (pos < end) {
      const std::uint64_t sector = pos / kSector;
      std::uint64_t next_bad;
      {
        std::lock_guard<std::mutex> lock(bad_mutex_);
        // Looked up afresh on each turn, since another thread, or ReadPieces below, may have added
        // sectors meanwhile.
        next_bad = bad_.NextFrom(sector);
      }
      if (next_bad == sector) {
        std::uint64_t piece_end = std::min(end, (sector + 1) * kSector);
        std::memset(bytes + (pos - offset), 0, piece_end - pos);
        AddRun(result.unreadable, pos, piece_end - pos);
        pos = piece_end;
        continue;
      }
      // next_bad lies beyond the current sector here, so the stretch is never empty and the loop
      // moves on. kNone is tested before the multiplication, as it is no real sector.
      std::uint64_t stretch_end =
          next_bad == platform::BadSectors::kNone ? end : std::min(end, next_bad * kSector);
      std::size_t got = 0;
      auto length = static_cast<std::size_t>(stretch_end - pos);
      if (DeviceRead(pos, bytes + (pos - offset), length, &got) == Device::ReadStatus::kOk) {
        std::memset(bytes + (pos - offset) + got, 0, length - got);
      } else {
        ReadPieces(bytes + (pos - offset), pos, stretch_end, result.unreadable);
      }
      pos = stretch_end;
    }
  }
  result.bytes = count;
  return result;
}

// From 1000 to 2100 the pieces end at 1024, 1536, 2048 and 2100, so one failure costs no bytes
// outside its own sector.
void TolerantSource::ReadPieces(unsigned char* out, std::uint64_t from, std::uint64_t to,
                                std::vector<ByteRun>& unreadable) {
  std::uint64_t pos = from;
  while (pos < to) {
    const std::uint64_t sector = pos / kSector;
    const std::uint64_t piece_end = std::min(to, (sector + 1) * kSector);
    const auto length = static_cast<std::size_t>(piece_end - pos);
    unsigned char* piece = out + (pos - from);
    bool bad;
    {
      std::lock_guard<std::mutex> lock(bad_mutex_);
      bad = bad_.Contains(sector);
    }
    std::size_t got = 0;
    // Starting from a failure sends a known-bad sector straight to the zeroing branch without
    // asking the device.
    Device::ReadStatus status = Device::ReadStatus::kMediaError;
    if (!bad) status = DeviceRead(pos, piece, length, &got);
    if (status == Device::ReadStatus::kOk) {
      std::memset(piece + got, 0, length - got);  // past the end of the file
    } else {
      std::memset(piece, 0, length);
      AddRun(unreadable, pos, length);
      // Only the medium's own failure is for good.
      if (!bad && status == Device::ReadStatus::kMediaError) {
        std::lock_guard<std::mutex> lock(bad_mutex_);
        // The whole sector is marked even if the piece covered only part of it. Other failures are
        // zeroed and listed too, but asked again next time.
        bad_.Add(sector);
      }
    }
    pos = piece_end;
  }
}

std::vector<ByteRun> TolerantSource::KnownUnreadable() const {
  std::vector<ByteRun> runs;
  std::lock_guard<std::mutex> lock(bad_mutex_);
  // Runs are half-open in sectors: [3, 5) becomes offset 1536, length 1024.
  bad_.ForEachRun([&](std::uint64_t first, std::uint64_t end) {
    runs.push_back({first * kSector, (end - first) * kSector});
  });
  return runs;
}

Source::ReadResult MemorySource::Read(std::uint64_t offset, void* out, std::size_t count) {
  Source::ReadResult result;
  if (offset >= size_) return result;
  result.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  std::memcpy(out, data_ + offset, result.bytes);
  return result;
}

RangeSource::RangeSource(std::shared_ptr<SourceCore> parent, std::uint64_t offset,
                         std::uint64_t length)
    : parent_(std::move(parent)) {
  const std::uint64_t size = parent_->Size();
  // Clamping the offset first keeps the subtraction below from wrapping: with a parent of 1000
  // bytes, 900 and 500 give 900 and 100.
  offset_ = std::min(offset, size);
  length_ = std::min(length, size - offset_);
}

Source::ReadResult RangeSource::Read(std::uint64_t offset, void* out, std::size_t count) {
  if (offset >= length_) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - offset));
  Source::ReadResult result = parent_->Read(offset_ + offset, out, count);
  // The parent reports runs in its own offsets; callers expect them relative to this range.
  for (ByteRun& run : result.unreadable) run.offset -= offset_;
  return result;
}

std::vector<ByteRun> RangeSource::KnownUnreadable() const {
  std::vector<ByteRun> runs;
  for (const ByteRun& r : parent_->KnownUnreadable()) {
    // Clips each run to the range: for 1000 bytes from 600, a parent run of 512 to 1024 becomes
    // {0, 424}.
    std::uint64_t from = std::max(r.offset, offset_);
    std::uint64_t to = std::min(r.offset + r.length, offset_ + length_);
    if (from < to) runs.push_back({from - offset_, to - from});
  }
  return runs;
}

int SourceReader::ReadAt(std::uint64_t position, void* out, std::uint32_t count,
                         std::uint32_t* got) {
  Source::ReadResult r = source_.Read(position, out, count);
  *got = static_cast<std::uint32_t>(r.bytes);
  if (unreadable_ != nullptr) {
    // Runs gather over successive calls, and adjoining reads merge into one.
    for (const ByteRun& run : r.unreadable) AddRun(*unreadable_, run.offset, run.length);
  }
  return kOk;
}

}  // namespace detail

Result<Source> Source::FromPath(const std::string& path) {
  Status status;
  std::shared_ptr<Device> device = detail::OpenPathDevice(path, &status);
  if (!device) return status;
  return Source(std::make_shared<detail::TolerantSource>(std::move(device)));
}

// The bytes are not copied, so the caller must keep them alive and unchanged while the source is
// in use.
Source Source::FromMemory(const void* data, std::size_t size) {
  return Source(std::make_shared<detail::MemorySource>(data, size));
}

Source Source::FromBytes(std::vector<unsigned char> bytes) {
  return Source(std::make_shared<detail::MemorySource>(std::move(bytes)));
}

Source Source::FromRange(const Source& parent, std::uint64_t offset, std::uint64_t length) {
  if (!parent) return Source();
  // Sharing the parent's core keeps it alive and lets its ranges profit from bad sectors already
  // found.
  return Source(std::make_shared<detail::RangeSource>(parent.core_, offset, length));
}

Source Source::FromDevice(std::shared_ptr<Device> device) {
  if (!device) return Source();
  return Source(std::make_shared<detail::TolerantSource>(std::move(device)));
}

std::uint64_t Source::size() const { return core_ ? core_->Size() : 0; }

Source::ReadResult Source::Read(std::uint64_t offset, void* out, std::size_t count) const {
  if (!core_) return {0, {}, Status(ErrorCode::kInvalidArgument, "no source")};
  if (out == nullptr && count != 0) {
    return {0, {}, Status(ErrorCode::kInvalidArgument, "no buffer to read into")};
  }
  return core_->Read(offset, out, count);
}

std::vector<ByteRun> Source::KnownUnreadable() const {
  return core_ ? core_->KnownUnreadable() : std::vector<ByteRun>();
}

}  // namespace tabrix
