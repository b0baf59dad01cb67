// A small random generator whose output depends only on its seed: the
// standard distributions may differ between library versions, and the same
// seed has to give the same folder everywhere.
#ifndef TABRIX_TOOLS_FORGE_RNG_H_
#define TABRIX_TOOLS_FORGE_RNG_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace forge {

// Streams of one seed; each part of the forge draws from its own, so that
// turning one option does not shift the numbers another part sees.
enum class Stream : std::uint64_t { content = 1, layout = 2, damage = 3, names = 4 };

class Rng {
 public:
  explicit Rng(std::uint64_t seed, std::uint64_t stream = 0) {
    std::uint64_t x = seed ^ (stream * 0xD1B54A32D192ED03ull);
    for (auto& s : s_) s = SplitMix(x);
  }
  Rng(std::uint64_t seed, Stream stream, std::uint64_t sub = 0)
      : Rng(seed ^ (sub * 0x9E3779B97F4A7C15ull), static_cast<std::uint64_t>(stream)) {}

  // xoshiro256**
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, n); n > 0.
  std::uint64_t Below(std::uint64_t n) {
    const unsigned __int128 m = static_cast<unsigned __int128>(Next()) * n;
    return static_cast<std::uint64_t>(m >> 64);
  }
  // Uniform in [lo, hi].
  std::int64_t Range(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(hi - lo) + 1));
  }
  // True with probability num / den.
  bool Chance(std::uint64_t num, std::uint64_t den) { return Below(den) < num; }
  bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
  // Log-uniform in [lo, hi], for sizes spread over orders of magnitude.
  std::uint64_t LogRange(std::uint64_t lo, std::uint64_t hi) {
    unsigned bits_lo = 0, bits_hi = 0;
    while ((2ull << bits_lo) <= lo) ++bits_lo;
    while ((2ull << bits_hi) <= hi) ++bits_hi;
    const unsigned b = static_cast<unsigned>(Range(bits_lo, bits_hi));
    std::uint64_t a = std::uint64_t{1} << b, z = (std::uint64_t{2} << b) - 1;
    if (a < lo) a = lo;
    if (z > hi) z = hi;
    return static_cast<std::uint64_t>(
        Range(static_cast<std::int64_t>(a), static_cast<std::int64_t>(z)));
  }

  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(v.size())];
  }
  template <typename T>
  const T& Pick(const T* a, std::size_t n) {
    return a[Below(n)];
  }
  template <typename T, std::size_t N>
  const T& Pick(const T (&a)[N]) {
    return a[Below(N)];
  }
  template <typename T>
  void Shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[Below(i)]);
  }

  void Fill(char* out, std::size_t n) {
    while (n >= 8) {
      const std::uint64_t x = Next();
      std::memcpy(out, &x, 8);
      out += 8;
      n -= 8;
    }
    if (n) {
      const std::uint64_t x = Next();
      std::memcpy(out, &x, n);
    }
  }
  std::string Hex(std::size_t digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(digits, '0');
    for (auto& c : s) c = kDigits[Below(16)];
    return s;
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t s_[4];
};

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_RNG_H_
