#include "platform/folder_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tabrix/tabrix.h"

namespace tabrix::platform {

void FolderFile::Close() {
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

int FolderFile::TolerantRead(void* buffer, std::uint32_t count, std::uint32_t* bytes_read) {
  auto* out = static_cast<unsigned char*>(buffer);
  if (ahead_.active && count != 0 && count <= kSmallRead) {
    std::uint32_t at = 0;
    if (CurrentPosition(handle_, &at)) {
      if (Serve(at, count, out)) {
        SeekAt(std::uint64_t{at} + count);
        *bytes_read = count;
        return 0;
      }
      // A fill may have moved the position: the range is read where it is.
      if (!SeekTo(handle_, at)) {
        *bytes_read = 0;
        return tabrix::kCannotSeek;
      }
    }
  }
  return ReadRange(out, count, bytes_read);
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
        bad_.Add(sector);
      }
    }
    std::memcpy(out + (pos - from), scratch, length);
    pos = piece_end;
    first = false;
  }
}

bool FolderFile::Serve(std::uint32_t position, std::uint32_t count, unsigned char* out) {
  ReadAhead& a = ahead_;
  auto holds = [&a](std::uint64_t at, std::uint32_t n) {
    return a.valid != 0 && at >= a.start && at + n <= a.start + a.valid;
  };
  if (!holds(position, count)) {
    if (!a.buffer) {
      a.buffer.reset(new (std::nothrow) unsigned char[kMaxFill]);
      if (!a.buffer) return false;
    }
    // Fills grow while the reads run on behind the last one (a chain in
    // file order) and start small again where they jump.
    const std::uint64_t last_end = a.start + a.valid;
    bool runs_on = a.valid != 0 && position >= last_end && position < last_end + kFirstFill;
    std::uint32_t size = runs_on ? std::min(a.last_fill * 2, kMaxFill) : kFirstFill;
    const std::uint64_t start = position - position % kSectorSize;
    if (start + size > kAddressable) size = static_cast<std::uint32_t>(kAddressable - start);
    a.valid = 0;
    a.last_fill = size;
    std::uint32_t got = 0;
    if (!SeekTo(handle_, static_cast<std::uint32_t>(start)) ||
        ReadRange(a.buffer.get(), size, &got) == tabrix::kCannotSeek) {
      return false;
    }
    a.start = start;
    a.valid = got;
    if (!holds(position, count)) return false;  // the end of the file: ask it
  }
  std::memcpy(out, a.buffer.get() + (position - a.start), count);
  return true;
}

FolderFile::CallScope::CallScope(FolderFile* file)
    : file_(file != nullptr && !file->ahead_.active ? file : nullptr) {
  if (file_ != nullptr) file_->ahead_.active = true;
}

FolderFile::CallScope::~CallScope() {
  if (file_ == nullptr) return;
  file_->ahead_.active = false;
  file_->ahead_.valid = 0;
  file_->ahead_.last_fill = 0;
}

}  // namespace tabrix::platform
