#include <cstring>

#include "folder/folder.h"

namespace tabrix {

using platform::DWORD;

int FolderBase::TolerantRead(void* buffer, std::uint32_t count, std::uint32_t* bytes_read) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t start = 0;
  // Without a known start the whole read is still worth trying; only the
  // piecewise fallback needs it.
  bool have_start = platform::CurrentPosition(file_, &start);

  DWORD got = 0;
  if (platform::ReadFile(file_, out, count, &got, nullptr)) {
    *bytes_read = got;
    return kOk;
  }
  if (!have_start || !platform::SeekTo(file_, start)) {
    *bytes_read = 0;
    return kCannotSeek;
  }

  // Sector by sector; each piece lands in a zeroed scratch sector first so
  // a failed or short piece leaves zeros behind.
  unsigned char scratch[kSectorSize];
  std::uint32_t done = 0;
  auto read_piece = [&](std::uint32_t length, bool positioned) {
    std::memset(scratch, 0, sizeof scratch);
    if (positioned) {
      DWORD n = 0;
      if (!platform::ReadFile(file_, scratch, length, &n, nullptr)) {
        std::memset(scratch, 0, sizeof scratch);
      }
    }
    std::memcpy(out + done, scratch, length);
    done += length;
  };
  if (start % kSectorSize != 0 && count > 0) {
    std::uint32_t first = kSectorSize - start % kSectorSize;
    read_piece(first < count ? first : count, true);
  }
  while (done < count) {
    std::uint32_t length = count - done < kSectorSize ? count - done : kSectorSize;
    read_piece(length, platform::SeekTo(file_, start + done));
  }
  platform::SeekTo(file_, start + count);
  *bytes_read = count;
  return kReadPiecewise;
}

}  // namespace tabrix
