// The file layer on the real Win32 API. Each call forwards to the system
// call of the same name; what this file adds is the contract of file.h where
// Win32 is looser: the last error is NO_ERROR after every success, FILE_BEGIN
// distances are unsigned, and a read is whole or fails.
#define WIN32_LEAN_AND_MEAN
#include <shlwapi.h>
#include <windows.h>

#include <cstdint>

// file.h declares constants under the names that the SDK defines as macros.
// Keep the SDK's values, drop the macros, then check that both agree.
namespace sdk {
constexpr ::DWORD kInvalidSetFilePointer = INVALID_SET_FILE_POINTER;
constexpr ::DWORD kInvalidFileSize = INVALID_FILE_SIZE;
constexpr ::DWORD kNoError = NO_ERROR;
constexpr ::DWORD kGenericRead = GENERIC_READ;
constexpr ::DWORD kFileShareRead = FILE_SHARE_READ;
constexpr ::DWORD kOpenExisting = OPEN_EXISTING;
constexpr ::DWORD kFileAttributeNormal = FILE_ATTRIBUTE_NORMAL;
constexpr ::DWORD kFileBegin = FILE_BEGIN;
constexpr ::DWORD kFileCurrent = FILE_CURRENT;
constexpr ::DWORD kCrc = ERROR_CRC;
constexpr ::DWORD kSectorNotFound = ERROR_SECTOR_NOT_FOUND;
inline ::HANDLE InvalidHandle() { return INVALID_HANDLE_VALUE; }
}  // namespace sdk

#undef INVALID_HANDLE_VALUE
#undef INVALID_SET_FILE_POINTER
#undef INVALID_FILE_SIZE
#undef NO_ERROR
#undef GENERIC_READ
#undef FILE_SHARE_READ
#undef OPEN_EXISTING
#undef FILE_ATTRIBUTE_NORMAL
#undef FILE_BEGIN
#undef FILE_CURRENT

#include "platform/file.h"

namespace tabrix::platform::system {

static_assert(INVALID_SET_FILE_POINTER == sdk::kInvalidSetFilePointer);
static_assert(INVALID_FILE_SIZE == sdk::kInvalidFileSize);
static_assert(NO_ERROR == sdk::kNoError);
static_assert(kErrorCrc == sdk::kCrc);
static_assert(kErrorSectorNotFound == sdk::kSectorNotFound);
static_assert(GENERIC_READ == sdk::kGenericRead);
static_assert(FILE_SHARE_READ == sdk::kFileShareRead);
static_assert(OPEN_EXISTING == sdk::kOpenExisting);
static_assert(FILE_ATTRIBUTE_NORMAL == sdk::kFileAttributeNormal);
static_assert(FILE_BEGIN == sdk::kFileBegin);
static_assert(FILE_CURRENT == sdk::kFileCurrent);
static_assert(sizeof(::DWORD) == sizeof(DWORD) && sizeof(::LONG) == sizeof(LONG));

namespace {

constexpr ::DWORD kErrorInvalidHandle = 6;
constexpr ::DWORD kErrorInvalidParameter = 87;

bool Invalid(HANDLE file) { return file == nullptr || file == INVALID_HANDLE_VALUE; }

DWORD Succeeded(DWORD result) {
  ::SetLastError(sdk::kNoError);
  return result;
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
  if (path == nullptr) {
    ::SetLastError(kErrorInvalidParameter);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file =
      ::CreateFileA(path, access, share_mode, static_cast<LPSECURITY_ATTRIBUTES>(security),
                    disposition, flags, template_file);
  if (file == sdk::InvalidHandle()) return INVALID_HANDLE_VALUE;
  // Only disk files: a pipe or console would block or never end.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(kErrorInvalidParameter);
    return INVALID_HANDLE_VALUE;
  }
  ::SetLastError(sdk::kNoError);
  return file;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  if (Invalid(file)) {
    ::SetLastError(kErrorInvalidHandle);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part Win32 sign-extends the distance; a zero high part
  // makes a FILE_BEGIN distance the full unsigned 32-bit range instead.
  ::LONG high = distance_high != nullptr ? *distance_high : 0;
  bool pass_high = distance_high != nullptr || method == FILE_BEGIN;
  ::SetLastError(sdk::kNoError);
  DWORD r = ::SetFilePointer(file, distance, pass_high ? &high : nullptr, method);
  if (r == INVALID_SET_FILE_POINTER && ::GetLastError() != sdk::kNoError) return r;
  if (distance_high != nullptr) *distance_high = high;
  return Succeeded(r);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void*) {
  if (bytes_read != nullptr) *bytes_read = 0;
  if (Invalid(file) || (buffer == nullptr && count != 0)) {
    ::SetLastError(kErrorInvalidHandle);
    return FALSE;
  }
  // A disk read comes back short only at the end of the file, except that
  // Wine returns the bytes before a failing stretch as a success: go on
  // until the end, so that such a read fails as a whole, as on POSIX.
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    ::DWORD n = 0;
    if (!::ReadFile(file, out + done, count - done, &n, nullptr)) return FALSE;
    if (n == 0) break;
    done += n;
  }
  if (bytes_read != nullptr) *bytes_read = done;
  ::SetLastError(sdk::kNoError);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  if (size_high != nullptr) *size_high = 0;
  if (Invalid(file)) {
    ::SetLastError(kErrorInvalidHandle);
    return INVALID_FILE_SIZE;
  }
  ::DWORD high = 0;
  ::SetLastError(sdk::kNoError);
  DWORD low = ::GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != sdk::kNoError) return low;
  if (size_high != nullptr) *size_high = high;
  return Succeeded(low);
}

BOOL CloseHandle(HANDLE file) {
  if (Invalid(file)) {
    ::SetLastError(kErrorInvalidHandle);
    return FALSE;
  }
  if (!::CloseHandle(file)) return FALSE;
  ::SetLastError(sdk::kNoError);
  return TRUE;
}

const char* PathFindExtensionA(const char* path) { return ::PathFindExtensionA(path); }

DWORD GetLastError() { return ::GetLastError(); }

}  // namespace tabrix::platform::system
