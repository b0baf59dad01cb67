// The sources behind tabrix::Source: a device read tolerantly (a path or a
// host's own), memory, and a range of another source.
#ifndef TABRIX_SRC_RECOVERY_SOURCE_CORE_H_
#define TABRIX_SRC_RECOVERY_SOURCE_CORE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bad_sectors.h"
#include "reader/folder_reader.h"
#include "tabrix/recovery.h"

namespace tabrix::detail {

class SourceCore {
 public:
  virtual ~SourceCore() = default;
  virtual std::uint64_t Size() const = 0;
  // count bytes at offset, at most to the end; unreadable sectors as zeros,
  // listed in `result.unreadable` (merged, ascending).
  virtual Source::ReadResult Read(std::uint64_t offset, void* out, std::size_t count) = 0;
  virtual std::vector<ByteRun> KnownUnreadable() const { return {}; }
};

// A device read with the tolerant rules: a failed request is read again
// sector by sector, each failing sector zeros; sectors whose failure means
// the medium are remembered for the source's life and never asked again.
class TolerantSource final : public SourceCore {
 public:
  static constexpr std::uint64_t kSector = 512;
  explicit TolerantSource(std::shared_ptr<Device> device);
  std::uint64_t Size() const override { return size_; }
  Source::ReadResult Read(std::uint64_t offset, void* out, std::size_t count) override;
  std::vector<ByteRun> KnownUnreadable() const override;

 private:
  Device::ReadStatus DeviceRead(std::uint64_t offset, unsigned char* out, std::size_t count,
                                std::size_t* got);
  // [from, to) sector by sector (the first piece up to a sector boundary).
  void ReadPieces(unsigned char* out, std::uint64_t from, std::uint64_t to,
                  std::vector<ByteRun>& unreadable);

  std::shared_ptr<Device> device_;
  const std::uint64_t size_;
  std::mutex device_mutex_;  // for devices that read one request at a time
  mutable std::mutex bad_mutex_;  // never held while the device is asked
  platform::BadSectors bad_;
};

class MemorySource final : public SourceCore {
 public:
  MemorySource(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  explicit MemorySource(std::vector<unsigned char> owned)
      : owned_(std::move(owned)), data_(owned_.data()), size_(owned_.size()) {}
  std::uint64_t Size() const override { return size_; }
  Source::ReadResult Read(std::uint64_t offset, void* out, std::size_t count) override;

 private:
  std::vector<unsigned char> owned_;
  const unsigned char* data_;
  std::size_t size_;
};

class RangeSource final : public SourceCore {
 public:
  RangeSource(std::shared_ptr<SourceCore> parent, std::uint64_t offset, std::uint64_t length);
  std::uint64_t Size() const override { return length_; }
  Source::ReadResult Read(std::uint64_t offset, void* out, std::size_t count) override;
  std::vector<ByteRun> KnownUnreadable() const override;

 private:
  std::shared_ptr<SourceCore> parent_;
  std::uint64_t offset_, length_;
};

// A regular file or a block device; null with the reason in *status.
std::shared_ptr<Device> OpenPathDevice(const std::string& path, Status* status);

// Appends [offset, offset + length) to runs, merging with the last one.
void AddRun(std::vector<ByteRun>& runs, std::uint64_t offset, std::uint64_t length);

// The engine's view of a source: reads never fail (unreadable sectors are
// zeros); what was unreadable goes to `unreadable` when given.
class SourceReader final : public FolderReader {
 public:
  explicit SourceReader(SourceCore& source, std::vector<ByteRun>* unreadable = nullptr)
      : source_(source), unreadable_(unreadable) {}
  std::uint64_t Size() override { return source_.Size(); }
  std::uint64_t Limit() const override { return ~std::uint64_t{0}; }
  int ReadAt(std::uint64_t position, void* out, std::uint32_t count, std::uint32_t* got) override;
  bool ReadsNeverFail() const override { return true; }

 private:
  SourceCore& source_;
  std::vector<ByteRun>* unreadable_;
};

}  // namespace tabrix::detail

#endif  // TABRIX_SRC_RECOVERY_SOURCE_CORE_H_
