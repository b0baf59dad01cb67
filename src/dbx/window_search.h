// Finds the positions of a scan window that may hold a block header: the
// block size field reads 0x1nn or 0x2nn (512 and 508 are the only sizes
// accepted) and the high half of the used field is zero (both kinds use at
// most 528 bytes). A first test of one byte (0x01 or 0x02 where the size's
// second byte lies) skips text, zeros and most binary data at a few vector
// instructions per 128 bytes; only where it hits are the other bytes
// compared, so the scan's own test sees about one position per header.
#ifndef TABRIX_SRC_DBX_WINDOW_SEARCH_H_
#define TABRIX_SRC_DBX_WINDOW_SEARCH_H_

#include <cstdint>

namespace tabrix {

// Stores in `out`, ascending, every i < limit where buffer[i + 5] is 0x01 or
// 0x02 and buffer[i + 6], buffer[i + 7], buffer[i + 10] and buffer[i + 11]
// are zero, and returns how many. buffer must hold at least limit + 16
// bytes and out room for limit entries; limit is at most 65536.
std::uint32_t FindHeaderCandidates(const unsigned char* buffer, std::uint32_t limit,
                                   std::uint16_t* out);

// The implementations the search chooses from by the processor; tests
// compare each that the processor has with the plain one.
enum class WindowSearch { kPlain, kSse2, kAvx2 };
bool WindowSearchAvailable(WindowSearch kind);
std::uint32_t FindHeaderCandidatesWith(WindowSearch kind, const unsigned char* buffer,
                                       std::uint32_t limit, std::uint16_t* out);

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_WINDOW_SEARCH_H_
