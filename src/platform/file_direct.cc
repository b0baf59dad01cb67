// The shipped library's file calls: the operating system's, unchanged.
// Test binaries link their own definitions of these instead.
#include "platform/file.h"

namespace tabrix::platform {

HANDLE CreateFileA(const char* path, DWORD access, DWORD share_mode, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
  return system::CreateFileA(path, access, share_mode, security, disposition, flags, template_file);
}
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  return system::SetFilePointer(file, distance, distance_high, method);
}
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void* overlapped) {
  return system::ReadFile(file, buffer, count, bytes_read, overlapped);
}
DWORD GetFileSize(HANDLE file, DWORD* size_high) { return system::GetFileSize(file, size_high); }
BOOL CloseHandle(HANDLE file) { return system::CloseHandle(file); }
const char* PathFindExtensionA(const char* path) { return system::PathFindExtensionA(path); }
DWORD GetLastError() { return system::GetLastError(); }

}  // namespace tabrix::platform
