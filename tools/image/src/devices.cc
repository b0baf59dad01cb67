/*
 * Each device takes an offset in its own address space, turns it into reads of what lies beneath,
 * and sets *got to the bytes it delivers. Three of them keep two kinds of trouble apart: a failed
 * status from below ends the read as kFailed, while unreadable or missing stretches make it
 * kMediaError. Reads of a file go through MapToMedia, which cuts the range into media pieces with
 * AppendRange; ExtentDevice then reads or zero-fills each piece in turn.
 */
#include "devices.h"

#include <tsk/libtsk.h>

#include <algorithm>
#include <cstring>

namespace tabrix_image {

using tabrix::Device;

// {100, 50} followed by offset 150, length 10 becomes {100, 60}. Two ranges without an offset join
// whatever their place, since they are appended in file order; one with and one without stay
// apart.
void AppendRange(std::vector<ImageRange>& ranges, std::optional<std::uint64_t> offset,
                 std::uint64_t length) {
  if (length == 0) return;
  if (!ranges.empty()) {
    ImageRange& last = ranges.back();
    const bool meet = offset && last.offset && *last.offset + last.length == *offset;
    if (meet || (!offset && !last.offset)) {
      last.length += length;
      return;
    }
  }
  ranges.push_back({offset, length});
}

// Parts of 100, 50 and 70 bytes give starts 0, 100, 150 and a size of 220. An empty part shares
// its start with the part after it.
ConcatDevice::ConcatDevice(std::vector<tabrix::Source> parts) : parts_(std::move(parts)) {
  for (const tabrix::Source& p : parts_) {
    starts_.push_back(size_);
    size_ += p.size();
  }
}

Device::ReadStatus ConcatDevice::ReadAt(std::uint64_t offset, void* out, std::size_t count,
                                        std::size_t* got) {
  *got = 0;
  bool unreadable = false;
  auto* bytes = static_cast<unsigned char*>(out);
  while (*got < count && offset < size_) {
    // The last part starting at or before offset: with starts 0, 100, 150, offset 120 gives part
    // 1, byte 20. Among equal starts this picks the last, which is the one that holds bytes, so
    // `want` is above zero and the loop moves on.
    const std::size_t i =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                 starts_.begin()) -
        1;
    const std::uint64_t in_part = offset - starts_[i];
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - *got, parts_[i].size() - in_part));
    tabrix::Source::ReadResult r = parts_[i].Read(in_part, bytes + *got, want);
    if (!r.status.ok()) return ReadStatus::kFailed;
    unreadable = unreadable || !r.unreadable.empty();
    if (r.bytes < want) {
      // The part shrank since it was opened: the rest of it is gone.
      std::memset(bytes + *got + r.bytes, 0, want - r.bytes);
      unreadable = true;
    }
    *got += want;
    offset += want;
  }
  return unreadable ? ReadStatus::kMediaError : ReadStatus::kOk;
}

UnrescuedDevice::UnrescuedDevice(tabrix::Source inner, std::vector<tabrix::ByteRun> unrescued)
    : inner_(std::move(inner)), unrescued_(std::move(unrescued)) {}

// A read that touches an unrescued area delivers nothing, not even the good bytes before it: *got
// stays 0.
Device::ReadStatus UnrescuedDevice::ReadAt(std::uint64_t offset, void* out, std::size_t count,
                                           std::size_t* got) {
  *got = 0;
  const std::uint64_t end = offset + count;
  // With the areas ascending and merged, only two can matter: the last one starting at or before
  // offset, and the next. For an area of 500 bytes at 1000, a read at 1400 is refused, while one
  // at 1500, or one of 100 bytes at 900, goes through.
  auto it =
      std::upper_bound(unrescued_.begin(), unrescued_.end(), offset,
                       [](std::uint64_t at, const tabrix::ByteRun& r) { return at < r.offset; });
  if (it != unrescued_.begin() && std::prev(it)->offset + std::prev(it)->length > offset) {
    return ReadStatus::kMediaError;
  }
  if (it != unrescued_.end() && it->offset < end) return ReadStatus::kMediaError;
  tabrix::Source::ReadResult r = inner_.Read(offset, out, count);
  *got = r.bytes;
  if (!r.status.ok()) return ReadStatus::kFailed;
  return r.unreadable.empty() ? ReadStatus::kOk : ReadStatus::kMediaError;
}

ContainerDevice::ContainerDevice(TSK_IMG_INFO* image) : image_(image) {}
ContainerDevice::~ContainerDevice() { tsk_img_close(image_); }
std::uint64_t ContainerDevice::Size() {
  // A negative size would turn into a huge one in the cast.
  return image_->size < 0 ? 0 : static_cast<std::uint64_t>(image_->size);
}

Device::ReadStatus ContainerDevice::ReadAt(std::uint64_t offset, void* out, std::size_t count,
                                           std::size_t* got) {
  *got = 0;
  auto* bytes = static_cast<char*>(out);
  while (*got < count) {
    const ssize_t r =
        tsk_img_read(image_, static_cast<TSK_OFF_T>(offset + *got), bytes + *got, count - *got);
    // The container's library says nothing of the medium behind it: a
    // failure is for this read only.
    if (r < 0) return ReadStatus::kFailed;
    // Nothing more to be had ends the loop: the read is short but still kOk.
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return ReadStatus::kOk;
}

// The pieces' lengths add up to `length`, whatever the runs leave uncovered. With runs of 100
// bytes at 0 (media 5000) and 100 at 200 (media 9000), offset 80 and length 140 give 20 bytes at
// 5080, 100 without an offset, and 20 at 9000.
std::vector<ImageRange> MapToMedia(const Extent& extent, std::uint64_t offset,
                                   std::uint64_t length) {
  std::vector<ImageRange> out;
  const std::uint64_t end = offset + length;
  auto it =
      std::upper_bound(extent.runs.begin(), extent.runs.end(), offset,
                       [](std::uint64_t at, const ExtentRun& r) { return at < r.file_offset; });
  // The run before may still reach over offset; if it ends earlier, the loop skips it.
  if (it != extent.runs.begin()) --it;
  std::uint64_t pos = offset;
  for (; it != extent.runs.end() && pos < end; ++it) {
    if (it->file_offset + it->length <= pos) continue;
    if (it->file_offset > pos) {  // a hole the runs do not cover
      const std::uint64_t to = std::min(end, it->file_offset);
      AppendRange(out, std::nullopt, to - pos);
      pos = to;
      if (pos >= end) break;
    }
    const std::uint64_t to = std::min(end, it->file_offset + it->length);
    std::optional<std::uint64_t> at;
    if (it->media_offset) at = *it->media_offset + (pos - it->file_offset);
    AppendRange(out, at, to - pos);
    pos = to;
  }
  if (pos < end) AppendRange(out, std::nullopt, end - pos);
  return out;
}

ExtentDevice::ExtentDevice(tabrix::Source media, Extent extent)
    : media_(std::move(media)), extent_(std::move(extent)) {}

Device::ReadStatus ExtentDevice::ReadAt(std::uint64_t offset, void* out, std::size_t count,
                                        std::size_t* got) {
  *got = 0;
  if (offset >= extent_.size) return ReadStatus::kOk;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, extent_.size - offset));
  auto* bytes = static_cast<unsigned char*>(out);
  bool unreadable = false;
  std::size_t done = 0;
  for (const ImageRange& r : MapToMedia(extent_, offset, count)) {
    // The pieces add up to the clamped count, so bytes + done stays inside the caller's buffer.
    const auto n = static_cast<std::size_t>(r.length);
    // Zeros for a piece without a media offset are the file's content here, not a media error.
    if (!r.offset) {
      std::memset(bytes + done, 0, n);
    } else {
      tabrix::Source::ReadResult got_media = media_.Read(*r.offset, bytes + done, n);
      // *got is set only after the last piece, so a failure reports 0 bytes even when earlier
      // pieces were read.
      if (!got_media.status.ok()) return ReadStatus::kFailed;
      if (got_media.bytes < n) {
        // The run lies past the medium's end.
        std::memset(bytes + done + got_media.bytes, 0, n - got_media.bytes);
        unreadable = true;
      }
      unreadable = unreadable || !got_media.unreadable.empty();
    }
    done += n;
  }
  *got = done;
  return unreadable ? ReadStatus::kMediaError : ReadStatus::kOk;
}

}  // namespace tabrix_image
