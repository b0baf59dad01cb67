// The one open folder file: its handle, positioning, the clamped size and
// the tolerant read that every read of a folder and its messages goes
// through. The folder owns it; its messages hold a pointer to it and must
// be closed before the folder is.
#ifndef TABRIX_SRC_PLATFORM_FOLDER_FILE_H_
#define TABRIX_SRC_PLATFORM_FOLDER_FILE_H_

#include <cstdint>
#include <memory>

#include "platform/bad_sectors.h"
#include "platform/file.h"

namespace tabrix::platform {

// TolerantRead's result when the range was read sector by sector.
inline constexpr int kReadPiecewise = 1;

class FolderFile {
 public:
  static constexpr std::uint32_t kSectorSize = 512;
  // Positions the library can address: 32 bits.
  static constexpr std::uint64_t kAddressable = std::uint64_t{1} << 32;

  FolderFile() = default;
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;
  // Does not close: Close does, and every owner calls it before it goes.
  ~FolderFile() = default;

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

  bool Seek(std::uint32_t position) { return SeekTo(handle_, position); }
  // The size as the library sees it: 4 GiB - 1 for larger files.
  std::uint32_t Size() const { return ClampedFileSize(handle_); }

  // Reads count bytes from the current position. 0: one read of the file
  // succeeded (*bytes_read may be short at its end). 1: it failed, or the
  // range holds a sector already known to be unreadable, and the range was
  // read around the unreadable sectors, which come back as zeros;
  // *bytes_read = count and the position is behind the range. -5: the
  // position could not be set back for that (*bytes_read 0).
  int TolerantRead(void* buffer, std::uint32_t count, std::uint32_t* bytes_read);

  // While one lives, small reads (block headers) are served from a
  // read-ahead buffer. Its bytes never outlive the scope, so one call of
  // the interface never sees what another call read. Scopes do not nest:
  // an inner one leaves the outer one's buffer in charge.
  class CallScope {
   public:
    explicit CallScope(FolderFile* file);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    FolderFile* file_;
  };

  const BadSectors& bad_sectors() const { return bad_; }

 private:
  static constexpr std::uint32_t kFirstFill = 4096;
  static constexpr std::uint32_t kMaxFill = 64 * 1024;
  // Reads above this size go to the file as asked.
  static constexpr std::uint32_t kSmallRead = 1024;

  struct ReadAhead {
    std::unique_ptr<unsigned char[]> buffer;  // kMaxFill bytes once needed
    std::uint64_t start = 0;
    std::uint32_t valid = 0;
    std::uint32_t last_fill = 0;
    bool active = false;
  };

  // The tolerant read without read-ahead, remembering the sectors whose own
  // read failed and never asking them again.
  int ReadRange(unsigned char* out, std::uint32_t count, std::uint32_t* bytes_read);
  // Reads [from, to) around the known-bad sectors: each stretch between
  // them with one read, falling back to sector pieces where one fails.
  void ReadAround(unsigned char* out, std::uint64_t from, std::uint64_t to);
  // Sector pieces, as after a failed whole read: a first piece up to the
  // next sector boundary, then whole sectors. `positioned` when the file
  // already stands at `from`.
  void ReadPieces(unsigned char* out, std::uint64_t from, std::uint64_t to, bool positioned);
  bool SeekAt(std::uint64_t position);
  // Serves [position, position + count) from the read-ahead, filling it
  // when needed; false when the caller must read the range itself.
  bool Serve(std::uint32_t position, std::uint32_t count, unsigned char* out);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  BadSectors bad_;
  ReadAhead ahead_;
};

}  // namespace tabrix::platform

#endif  // TABRIX_SRC_PLATFORM_FOLDER_FILE_H_
