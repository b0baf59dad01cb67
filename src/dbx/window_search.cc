#include "dbx/window_search.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TABRIX_X86 1
#endif

namespace tabrix {
namespace {

std::uint32_t Scalar(const unsigned char* probe, std::uint32_t from, std::uint32_t limit,
                     std::uint16_t* out, std::uint32_t n) {
  for (std::uint32_t i = from; i < limit; ++i) {
    if (probe[i] == 0x01 || probe[i] == 0x02) out[n++] = static_cast<std::uint16_t>(i);
  }
  return n;
}

inline std::uint32_t Emit(unsigned mask, std::uint32_t base, std::uint16_t* out, std::uint32_t n) {
  while (mask != 0) {
    out[n++] = static_cast<std::uint16_t>(base + static_cast<std::uint32_t>(__builtin_ctz(mask)));
    mask &= mask - 1;
  }
  return n;
}

#if defined(TABRIX_X86)

// (x - 1) & 0xFE is zero exactly for x = 1 and x = 2; the minimum over
// several vectors has a zero byte exactly when one of them has.
__attribute__((target("sse2"))) inline __m128i T128(const unsigned char* p, __m128i one,
                                                    __m128i keep) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_and_si128(_mm_sub_epi8(v, one), keep);
}

__attribute__((target("sse2"))) std::uint32_t Sse2(const unsigned char* probe, std::uint32_t limit,
                                                   std::uint16_t* out) {
  const __m128i one = _mm_set1_epi8(0x01);
  const __m128i keep = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i zero = _mm_setzero_si128();
#define t(at) T128(probe + (at), one, keep)
  std::uint32_t i = 0, n = 0;
  for (; i + 64 <= limit; i += 64) {
    __m128i a = t(i), b = t(i + 16), c = t(i + 32), d = t(i + 48);
    __m128i low = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero)) == 0) continue;
    n = Emit(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero))), i, out, n);
    n = Emit(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero))), i + 16, out, n);
    n = Emit(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero))), i + 32, out, n);
    n = Emit(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, zero))), i + 48, out, n);
  }
#undef t
  return Scalar(probe, i, limit, out, n);
}

__attribute__((target("avx2"))) std::uint32_t Avx2(const unsigned char* probe, std::uint32_t limit,
                                                   std::uint16_t* out) {
  const __m256i one = _mm256_set1_epi8(0x01);
  const __m256i keep = _mm256_set1_epi8(static_cast<char>(0xFE));
  const __m256i zero = _mm256_setzero_si256();
#define t(at)                                                                                   \
  _mm256_and_si256(                                                                             \
      _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(probe + (at))), one), \
      keep)
  std::uint32_t i = 0, n = 0;
  for (; i + 128 <= limit; i += 128) {
    __m256i a = t(i), b = t(i + 32), c = t(i + 64), d = t(i + 96);
    __m256i low = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)) == 0) continue;
    const __m256i parts[4] = {a, b, c, d};
    for (std::uint32_t k = 0; k < 4; ++k) {
      n = Emit(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(parts[k], zero))),
               i + 32 * k, out, n);
    }
  }
#undef t
  return Scalar(probe, i, limit, out, n);
}

using Finder = std::uint32_t (*)(const unsigned char*, std::uint32_t, std::uint16_t*);

Finder Choose() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Avx2;
  if (__builtin_cpu_supports("sse2")) return Sse2;
  return [](const unsigned char* p, std::uint32_t limit, std::uint16_t* out) {
    return Scalar(p, 0, limit, out, 0);
  };
}

#endif

}  // namespace

std::uint32_t FindHeaderCandidates(const unsigned char* buffer, std::uint32_t limit,
                                   std::uint16_t* out) {
  const unsigned char* probe = buffer + 5;
#if defined(TABRIX_X86)
  static const Finder finder = Choose();
  return finder(probe, limit, out);
#else
  return Scalar(probe, 0, limit, out, 0);
#endif
}

}  // namespace tabrix
