// The one open folder file: its handle, positioning, the clamped size and
// the tolerant read that every read of a folder and its messages goes
// through. The folder owns it; its messages hold a pointer to it and must
// be closed before the folder is.
#ifndef TABRIX_SRC_PLATFORM_FOLDER_FILE_H_
#define TABRIX_SRC_PLATFORM_FOLDER_FILE_H_

#include <cstdint>

#include "platform/bad_sectors.h"
#include "platform/file.h"
#include "reader/folder_reader.h"

namespace tabrix::platform {

// TolerantRead's result when the range was read sector by sector.
inline constexpr int kReadPiecewise = 1;

class FolderFile final : public FolderReader {
 public:
  // Tests look at its bad-sector memory through it.
  friend struct BadSectorInspection;

  static constexpr std::uint32_t kSectorSize = 512;
  // Positions the library can address: 32 bits.
  static constexpr std::uint64_t kAddressable = std::uint64_t{1} << 32;

  FolderFile() = default;
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;
  // Does not close: Close does, and every owner calls it before it goes.
  ~FolderFile() override = default;

  void Adopt(HANDLE handle) { handle_ = handle; }
  // Hands the handle to another owner; this one then holds none.
  HANDLE Release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  HANDLE handle() const { return handle_; }
  // Closes the handle once; the outcome is not looked at.
  void Close();

  bool Seek(std::uint32_t position) {
    at_known_ = SeekTo(handle_, position);
    at_ = position;
    return at_known_;
  }
  // The size as the library sees it: 4 GiB - 1 for larger files.
  std::uint64_t Size() override { return ClampedFileSize(handle_); }
  // Positions are 32-bit: the last byte a read reaches is at 4 GiB - 2.
  std::uint64_t Limit() const override { return 0xFFFFFFFFu; }
  // Seek, then TolerantRead; -5 when either cannot position.
  int ReadAt(std::uint64_t position, void* out, std::uint32_t count, std::uint32_t* got) override;

  // Reads count bytes from the current position. 0: one read of the file
  // succeeded (*bytes_read may be short at its end). 1: it failed, or the
  // range holds a sector already known to be unreadable, and the range was
  // read around the unreadable sectors, which come back as zeros;
  // *bytes_read = count and the position is behind the range. -5: the
  // position could not be set back for that (*bytes_read 0).
  int TolerantRead(void* buffer, std::uint32_t count, std::uint32_t* bytes_read);


 private:
  // The tolerant read, remembering the sectors whose own read failed with a
  // media error and never asking them again.
  int ReadRange(unsigned char* out, std::uint32_t count, std::uint32_t* bytes_read);
  // Reads [from, to) around the known-bad sectors: each stretch between
  // them with one read, falling back to sector pieces where one fails.
  void ReadAround(unsigned char* out, std::uint64_t from, std::uint64_t to);
  // Sector pieces, as after a failed whole read: a first piece up to the
  // next sector boundary, then whole sectors. `positioned` when the file
  // already stands at `from`.
  void ReadPieces(unsigned char* out, std::uint64_t from, std::uint64_t to, bool positioned);
  bool SeekAt(std::uint64_t position);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  BadSectors bad_;
  // Where the last Seek or TolerantRead left the position, when known: a
  // read that goes on from there (a scan's next window) asks for no seek.
  std::uint64_t at_ = 0;
  bool at_known_ = false;
};

}  // namespace tabrix::platform

#endif  // TABRIX_SRC_PLATFORM_FOLDER_FILE_H_
