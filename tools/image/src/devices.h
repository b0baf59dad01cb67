// The devices that stand between the image's files and the one source every
// read goes through: several files read as one medium, a mapfile's
// unrescued areas, a container read by The Sleuth Kit, a file's extent.
#ifndef TABRIX_IMAGE_SRC_DEVICES_H_
#define TABRIX_IMAGE_SRC_DEVICES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tabrix/recovery.h"
#include "tabrix_image/image.h"

struct TSK_IMG_INFO;

namespace tabrix_image {

// Sources read back to back as one medium (split raw images). A part that
// reports unreadable sectors makes the read a media error, so the source
// above remembers them too.
class ConcatDevice final : public tabrix::Device {
 public:
  explicit ConcatDevice(std::vector<tabrix::Source> parts);
  std::uint64_t Size() override { return size_; }
  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count, std::size_t* got) override;
  bool ConcurrentReads() const override { return true; }

 private:
  std::vector<tabrix::Source> parts_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t size_ = 0;
};

// A medium with areas that must not be asked: reads that touch one fail as
// the medium would, so the source above zero-fills and remembers them
// sector by sector without asking the medium.
class UnrescuedDevice final : public tabrix::Device {
 public:
  UnrescuedDevice(tabrix::Source inner, std::vector<tabrix::ByteRun> unrescued);
  std::uint64_t Size() override { return inner_.size(); }
  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count, std::size_t* got) override;
  bool ConcurrentReads() const override { return true; }

 private:
  tabrix::Source inner_;
  std::vector<tabrix::ByteRun> unrescued_;  // ascending, merged
};

// An image container The Sleuth Kit reads (E01, AFF, VMDK, VHD). Owns the
// handle.
class ContainerDevice final : public tabrix::Device {
 public:
  explicit ContainerDevice(TSK_IMG_INFO* image);
  ~ContainerDevice() override;
  std::uint64_t Size() override;
  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count, std::size_t* got) override;

 private:
  TSK_IMG_INFO* image_;
};

// Where a file's bytes lie on the medium: runs in file order, each with the
// media offset of its first byte (none for sparse or lost runs, which read
// as zeros).
struct ExtentRun {
  std::uint64_t file_offset = 0;
  std::uint64_t length = 0;
  std::optional<std::uint64_t> media_offset;
};

struct Extent {
  std::uint64_t size = 0;
  std::vector<ExtentRun> runs;  // ascending file_offset, covering [0, size)
};

// The media ranges of the file's bytes [offset, offset + length), in order.
std::vector<ImageRange> MapToMedia(const Extent& extent, std::uint64_t offset,
                                   std::uint64_t length);

// A file's bytes through its extent over the medium.
class ExtentDevice final : public tabrix::Device {
 public:
  ExtentDevice(tabrix::Source media, Extent extent);
  std::uint64_t Size() override { return extent_.size; }
  ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count, std::size_t* got) override;
  bool ConcurrentReads() const override { return true; }

 private:
  tabrix::Source media_;
  Extent extent_;
};

// Appends [offset, offset + length) to ranges, merging with the last one
// where they meet.
void AppendRange(std::vector<ImageRange>& ranges, std::optional<std::uint64_t> offset,
                 std::uint64_t length);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_DEVICES_H_
