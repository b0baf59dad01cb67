/*
 * Finds the positions in a window whose bytes could be a block header, as a cheap filter before
 * the caller decodes the fields and decides. The test is written three ways, byte by byte, with
 * SSE2 and with AVX2, and all give the same positions in ascending order. The vector loops take
 * whole groups of positions and leave the rest to the plain loop. The first search picks the
 * widest form the processor supports, and later ones reuse that choice.
 */
#include "dbx/window_search.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TABRIX_X86 1
#endif

namespace tabrix {
namespace {

// The whole test at one position; `probe` points at the size's second byte
// (buffer + 5), so the zero bytes lie at probe + 1, + 2, + 5 and + 6.
inline bool Candidate(const unsigned char* probe) {
  // Little-endian sizes from 0x100 to 0x2FF pass, whatever their lowest byte: 0x200 is stored as
  // 00 02 00 00, so the probe sees 02 and then two zeros.
  return (probe[0] == 0x01 || probe[0] == 0x02) &&
         (probe[1] | probe[2] | probe[5] | probe[6]) == 0;
}

std::uint32_t Plain(const unsigned char* probe, std::uint32_t from, std::uint32_t limit,
                    std::uint16_t* out, std::uint32_t n) {
  for (std::uint32_t i = from; i < limit; ++i) {
    if (Candidate(probe + i)) out[n++] = static_cast<std::uint16_t>(i);
  }
  return n;
}

// Turns a lane mask into positions, lowest bit first, which keeps the output ascending: mask 0x12
// with base 64 appends 65 and 68.
inline std::uint32_t Emit(unsigned mask, std::uint32_t base, std::uint16_t* out, std::uint32_t n) {
  while (mask != 0) {
    out[n++] = static_cast<std::uint16_t>(base + static_cast<std::uint32_t>(__builtin_ctz(mask)));
    // Clears the lowest set bit, so the loop runs once per hit rather than once per lane.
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
  // The subtraction wraps, so x = 0 gives 0xFF and then 0xFE, not zero; 3 gives 2 and is kept out
  // too.
  return _mm_and_si128(_mm_sub_epi8(v, one), keep);
}

// The lanes of 16 positions from p that pass the whole test, as a mask.
__attribute__((target("sse2"))) inline unsigned Exact128(const unsigned char* p, __m128i first,
                                                         __m128i zero) {
#define at(k) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (k)))
  __m128i high = _mm_or_si128(_mm_or_si128(at(1), at(2)), _mm_or_si128(at(5), at(6)));
#undef at
  __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(first, zero), _mm_cmpeq_epi8(high, zero));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

__attribute__((target("sse2"))) std::uint32_t Sse2(const unsigned char* probe, std::uint32_t limit,
                                                   std::uint16_t* out) {
  const __m128i one = _mm_set1_epi8(0x01);
  const __m128i keep = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i zero = _mm_setzero_si128();
#define t(at) T128(probe + (at), one, keep)
  std::uint32_t i = 0, n = 0;
  // The furthest load ends at probe + i + 69, which is at most buffer + limit + 10: the same last
  // byte the plain loop reads for position limit - 1.
  for (; i + 64 <= limit; i += 64) {
    __m128i a = t(i), b = t(i + 16), c = t(i + 32), d = t(i + 48);
    __m128i low = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    // None of the 64 positions has a 1 or 2 in its first probe byte, so the four zero bytes need
    // no loading.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero)) == 0) continue;
    n = Emit(Exact128(probe + i, a, zero), i, out, n);
    n = Emit(Exact128(probe + i + 16, b, zero), i + 16, out, n);
    n = Emit(Exact128(probe + i + 32, c, zero), i + 32, out, n);
    n = Emit(Exact128(probe + i + 48, d, zero), i + 48, out, n);
  }
#undef t
  // Fewer than 64 positions are left; n carries on, so their hits follow those already written.
  return Plain(probe, i, limit, out, n);
}

// The same with 32 lanes. Here a lane holds x - 1 as it is: x is 1 or 2
// exactly where x - 1 is at most 1, which max(x - 1, 1) == 1 tells, and the
// minimum over several vectors is at most 1 where one of them is.
__attribute__((target("avx2"))) inline unsigned Exact256(const unsigned char* p, __m256i first,
                                                         __m256i one, __m256i zero) {
#define at(k) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (k)))
  __m256i high = _mm256_or_si256(_mm256_or_si256(at(1), at(2)), _mm256_or_si256(at(5), at(6)));
#undef at
  // The maximum has to be unsigned: x = 0 wraps to 0xFF, which must count as large and fail, not
  // as -1.
  __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(first, one), one),
                                 _mm256_cmpeq_epi8(high, zero));
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

__attribute__((target("avx2"))) std::uint32_t Avx2(const unsigned char* probe, std::uint32_t limit,
                                                   std::uint16_t* out) {
  // Adding 0xFF to a byte subtracts 1 modulo 256.
  const __m256i minus_one = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i one = _mm256_set1_epi8(0x01);
  const __m256i zero = _mm256_setzero_si256();
#define t(at) \
  _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(probe + (at))), minus_one)
  std::size_t i = 0;
  std::uint32_t n = 0;
  // As in the SSE2 loop, the last load ends at buffer + limit + 10 at the furthest.
  for (; i + 128 <= limit; i += 128) {
    __m256i a = t(i), b = t(i + 32), c = t(i + 64), d = t(i + 96);
    __m256i low = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(low, one), one)) == 0) continue;
    const auto base = static_cast<std::uint32_t>(i);
    n = Emit(Exact256(probe + i, a, one, zero), base, out, n);
    n = Emit(Exact256(probe + i + 32, b, one, zero), base + 32, out, n);
    n = Emit(Exact256(probe + i + 64, c, one, zero), base + 64, out, n);
    n = Emit(Exact256(probe + i + 96, d, one, zero), base + 96, out, n);
  }
#undef t
  return Plain(probe, static_cast<std::uint32_t>(i), limit, out, n);
}

#endif

using Finder = std::uint32_t (*)(const unsigned char*, std::uint32_t, std::uint16_t*);

std::uint32_t PlainFinder(const unsigned char* probe, std::uint32_t limit, std::uint16_t* out) {
  return Plain(probe, 0, limit, out, 0);
}

bool Available(WindowSearch kind) {
#if defined(TABRIX_X86)
  __builtin_cpu_init();
  if (kind == WindowSearch::kAvx2) return __builtin_cpu_supports("avx2");
  if (kind == WindowSearch::kSse2) return __builtin_cpu_supports("sse2");
#endif
  return kind == WindowSearch::kPlain;
}

// Does not ask the processor: callers check Available first, since running a form the processor
// lacks would fault.
Finder FinderFor(WindowSearch kind) {
#if defined(TABRIX_X86)
  if (kind == WindowSearch::kAvx2) return Avx2;
  if (kind == WindowSearch::kSse2) return Sse2;
#endif
  (void)kind;
  return PlainFinder;
}

Finder Choose() {
  if (Available(WindowSearch::kAvx2)) return FinderFor(WindowSearch::kAvx2);
  if (Available(WindowSearch::kSse2)) return FinderFor(WindowSearch::kSse2);
  return PlainFinder;
}

}  // namespace

// Needs limit + 11 readable bytes at buffer, room in out for up to limit entries, and positions
// that fit 16 bits. Returns the number written.
std::uint32_t FindHeaderCandidates(const unsigned char* buffer, std::uint32_t limit,
                                   std::uint16_t* out) {
  // The probe points at each position's fifth byte.
  static const Finder finder = Choose();
  // The finder is a function-local static, so the processor is queried once, even when several
  // threads make the first call.
  return finder(buffer + 5, limit, out);
}

bool WindowSearchAvailable(WindowSearch kind) { return Available(kind); }

std::uint32_t FindHeaderCandidatesWith(WindowSearch kind, const unsigned char* buffer,
                                       std::uint32_t limit, std::uint16_t* out) {
  // This 0 looks the same as a window without candidates; WindowSearchAvailable tells the two
  // apart.
  if (!Available(kind)) return 0;
  return FinderFor(kind)(buffer + 5, limit, out);
}

}  // namespace tabrix
