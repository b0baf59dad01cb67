/*
 * Stateless no-op hooks: open and close notices are dropped, and every seek, read and read-ahead
 * is allowed.
 */
#include "platform/hooks.h"

namespace tabrix::platform::hooks {

void OnOpen(int, const char*) {}
void OnClose(int) {}
bool AllowSeek(int) { return true; }
bool AllowRead(int, std::uint64_t, std::uint32_t) { return true; }
bool AllowReadAhead(int, std::uint64_t, std::uint32_t) { return true; }

}  // namespace tabrix::platform::hooks
