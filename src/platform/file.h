// The file calls the library makes, in the shape of the Win32 API it was
// written against. On POSIX a HANDLE points at a small object holding the
// descriptor and the current position; a seek moves only that position, and
// a read is one pread at it.
//
// The calls in tabrix::platform are what the library uses. The shipped
// library defines them in file_direct.cc as plain forwarders to the
// operating system's versions in tabrix::platform::system (file_posix.cc,
// file_win32.cc); test binaries define them instead with a fault-injecting
// wrapper around the same system versions.
#ifndef TABRIX_SRC_PLATFORM_FILE_H_
#define TABRIX_SRC_PLATFORM_FILE_H_

#include <cstdint>

namespace tabrix::platform {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using HANDLE = void*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
// The errors that mean the medium failed at the position read.
inline constexpr DWORD kErrorCrc = 23;
inline constexpr DWORD kErrorSectorNotFound = 27;

// Opens an existing regular file or block device for reading, without
// blocking; INVALID_HANDLE_VALUE on failure, also for a directory, FIFO,
// socket or character device.
HANDLE CreateFileA(const char* path, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
// With FILE_BEGIN and no high part the distance is an unsigned 32-bit
// position. Returns the new position's low 32 bits, or
// INVALID_SET_FILE_POINTER with GetLastError() != NO_ERROR on failure.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
// Reads at the current position and advances it; a read at or past the end
// succeeds with 0 bytes. FALSE on failure.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void* overlapped);
// Low 32 bits of the size; the high part goes to *size_high when given.
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL CloseHandle(HANDLE file);
// The last path component's extension from its last '.', or the
// terminating NUL when there is none.
const char* PathFindExtensionA(const char* path);
// The error of this thread's last failed call (NO_ERROR after success).
DWORD GetLastError();

namespace system {
// The operating system's versions of the calls above, same contracts.
HANDLE CreateFileA(const char* path, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void* overlapped);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL CloseHandle(HANDLE file);
const char* PathFindExtensionA(const char* path);
DWORD GetLastError();
}  // namespace system

// Whether a failed read's error means the medium (the sector is unreadable
// and will stay so) rather than a moment's outage (a network mount timing
// out, an interrupted call). POSIX reports EIO as kErrorCrc.
inline bool IsMediaError(DWORD error) {
  return error == kErrorCrc || error == kErrorSectorNotFound;
}

// Position helpers in the library's unsigned 32-bit terms.
inline bool SeekTo(HANDLE file, std::uint32_t position) {
  DWORD r = SetFilePointer(file, static_cast<LONG>(position), nullptr, FILE_BEGIN);
  return !(r == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}
inline bool CurrentPosition(HANDLE file, std::uint32_t* position) {
  DWORD r = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  if (r == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = r;
  return true;
}
// The size in the library's terms: files of 4 GiB or more count as
// 4 GiB - 1 bytes rather than being cut to their low 32 bits.
inline std::uint32_t ClampedFileSize(HANDLE file) {
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
  return high != 0 ? 0xFFFFFFFFu : low;
}

}  // namespace tabrix::platform

#endif  // TABRIX_SRC_PLATFORM_FILE_H_
