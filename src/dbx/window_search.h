// Finds the positions of a scan window that may hold a block header: the
// second byte of the block size field is 0x02 (512) or 0x01 (508). Only at
// those positions are the header words compared, so text, zeros and most
// binary data cost a vector compare per 16 bytes.
#ifndef TABRIX_SRC_DBX_WINDOW_SEARCH_H_
#define TABRIX_SRC_DBX_WINDOW_SEARCH_H_

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tabrix {

// Calls visit(i) for every i < limit, ascending, where buffer[i + 5] is
// 0x01 or 0x02. buffer must hold at least limit + 16 bytes.
template <typename Visit>
inline void ForEachHeaderCandidate(const unsigned char* buffer, std::uint32_t limit,
                                   Visit&& visit) {
  const unsigned char* probe = buffer + 5;
  std::uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(0x01);
  const __m128i twos = _mm_set1_epi8(0x02);
  for (; i + 16 <= limit; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(probe + i));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, ones), _mm_cmpeq_epi8(v, twos))));
    while (mask != 0) {
      visit(i + static_cast<std::uint32_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < limit; ++i) {
    if (probe[i] == 0x01 || probe[i] == 0x02) visit(i);
  }
}

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_WINDOW_SEARCH_H_
