#include "platform/folder_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tabrix/tabrix.h"

namespace tabrix::platform {

void FolderFile::Close() {
  at_known_ = false;
  if (handle_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool FolderFile::SeekAt(std::uint64_t position) {
  if (position < kAddressable) return SeekTo(handle_, static_cast<std::uint32_t>(position));
  // Only to leave the position behind a range that ends past 4 GiB.
  LONG high = static_cast<LONG>(position >> 32);
  DWORD r = SetFilePointer(handle_, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(r == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

int FolderFile::ReadAt(std::uint64_t position, void* out, std::uint32_t count,
                       std::uint32_t* got) {
  *got = 0;
  if (position >= kAddressable) return tabrix::kCannotSeek;
  if (!(at_known_ && at_ == position) && !Seek(static_cast<std::uint32_t>(position))) {
    return tabrix::kCannotSeek;
  }
  return TolerantRead(out, count, got) == tabrix::kCannotSeek ? tabrix::kCannotSeek : tabrix::kOk;
}

int FolderFile::TolerantRead(void* buffer, std::uint32_t count, std::uint32_t* bytes_read) {
  const std::uint64_t from = at_;
  const bool known = at_known_;
  int r = ReadRange(static_cast<unsigned char*>(buffer), count, bytes_read);
  at_known_ = known && r != tabrix::kCannotSeek;
  at_ = from + (r == 0 ? *bytes_read : count);
  return r;
}

int FolderFile::ReadRange(unsigned char* out, std::uint32_t count, std::uint32_t* bytes_read) {
  std::uint32_t start = 0;
  // Without a known start the whole read is still worth trying; only the
  // piecewise fallback needs it.
  bool have_start = CurrentPosition(handle_, &start);
  const std::uint64_t end = std::uint64_t{start} + count;

  // A range over a sector known to be unreadable skips the whole read:
  // it would only fail again, at the device's cost.
  if (have_start && count != 0 && !bad_.empty() &&
      bad_.Overlaps(start / kSectorSize, (end - 1) / kSectorSize)) {
    ReadAround(out, start, end);
  } else {
    DWORD got = 0;
    if (ReadFile(handle_, out, count, &got, nullptr)) {
      *bytes_read = got;
      return 0;
    }
    if (!have_start || !SeekTo(handle_, start)) {
      *bytes_read = 0;
      return tabrix::kCannotSeek;
    }
    ReadPieces(out, start, end, true);
  }
  SeekAt(end);
  *bytes_read = count;
  return kReadPiecewise;
}

void FolderFile::ReadAround(unsigned char* out, std::uint64_t from, std::uint64_t to) {
  std::uint64_t pos = from;
  while (pos < to) {
    const std::uint64_t sector = pos / kSectorSize;
    std::uint64_t next_bad = bad_.NextFrom(sector);
    if (next_bad == sector) {
      std::uint64_t piece_end = std::min(to, (sector + 1) * kSectorSize);
      std::memset(out + (pos - from), 0, piece_end - pos);
      pos = piece_end;
      continue;
    }
    std::uint64_t stretch_end =
        next_bad == BadSectors::kNone ? to : std::min(to, next_bad * kSectorSize);
    auto length = static_cast<std::uint32_t>(stretch_end - pos);
    DWORD got = 0;
    if (pos < kAddressable && SeekTo(handle_, static_cast<std::uint32_t>(pos)) &&
        ReadFile(handle_, out + (pos - from), length, &got, nullptr)) {
      // Short at the end of the file: zeros, as a piecewise read gives.
      std::memset(out + (pos - from) + got, 0, length - got);
    } else {
      ReadPieces(out + (pos - from), pos, stretch_end, false);
    }
    pos = stretch_end;
  }
}

void FolderFile::ReadPieces(unsigned char* out, std::uint64_t from, std::uint64_t to,
                            bool positioned) {
  // Each piece lands in a zeroed scratch sector first, so a failed or short
  // piece leaves zeros behind.
  unsigned char scratch[kSectorSize];
  std::uint64_t pos = from;
  bool first = true;
  while (pos < to) {
    const std::uint64_t sector = pos / kSectorSize;
    const std::uint64_t piece_end = std::min(to, (sector + 1) * kSectorSize);
    const auto length = static_cast<std::uint32_t>(piece_end - pos);
    std::memset(scratch, 0, sizeof scratch);
    // A piece not on a sector boundary can only be the first; it is read
    // where the position stands when the caller has left it there.
    bool at_piece = first && positioned && pos % kSectorSize != 0;
    if (!bad_.Contains(sector) && pos < kAddressable &&
        (at_piece || SeekTo(handle_, static_cast<std::uint32_t>(pos)))) {
      DWORD n = 0;
      if (!ReadFile(handle_, scratch, length, &n, nullptr)) {
        std::memset(scratch, 0, sizeof scratch);
        // Only the medium's own failure is for good; any other gives zeros
        // for this read only.
        if (IsMediaError(GetLastError())) bad_.Add(sector);
      }
    }
    std::memcpy(out + (pos - from), scratch, length);
    pos = piece_end;
    first = false;
  }
}

}  // namespace tabrix::platform
