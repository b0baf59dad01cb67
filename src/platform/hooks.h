// Link-time seam of the POSIX file layer. Production links hooks_none.cc,
// whose answers change nothing; tests link a fault-injecting version.
#ifndef TABRIX_SRC_PLATFORM_HOOKS_H_
#define TABRIX_SRC_PLATFORM_HOOKS_H_

#include <cstdint>

namespace tabrix::platform::hooks {

// A descriptor was opened for path.
void OnOpen(int fd, const char* path);
void OnClose(int fd);
// False makes the SetFilePointer call fail.
bool AllowSeek(int fd);
// False makes the ReadFile call of count bytes at offset fail.
bool AllowRead(int fd, std::uint64_t offset, std::uint32_t count);
// False makes one read from the descriptor fail: the read-ahead that a
// ReadFile may do, over a wider range than asked for.
bool AllowReadAhead(int fd, std::uint64_t offset, std::uint32_t count);

}  // namespace tabrix::platform::hooks

#endif  // TABRIX_SRC_PLATFORM_HOOKS_H_
