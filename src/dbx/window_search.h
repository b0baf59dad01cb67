// Finds the positions of a scan window that may hold a block header: the
// second byte of the block size field is 0x02 (512) or 0x01 (508). Only at
// those positions are the header words compared, so text, zeros and most
// binary data cost a few vector instructions per 64 bytes.
#ifndef TABRIX_SRC_DBX_WINDOW_SEARCH_H_
#define TABRIX_SRC_DBX_WINDOW_SEARCH_H_

#include <cstdint>

namespace tabrix {

// Stores in `out`, ascending, every i < limit where buffer[i + 5] is 0x01 or
// 0x02, and returns how many. buffer must hold at least limit + 16 bytes and
// out room for limit entries; limit is at most 65536.
std::uint32_t FindHeaderCandidates(const unsigned char* buffer, std::uint32_t limit,
                                   std::uint16_t* out);

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_WINDOW_SEARCH_H_
