// Numbers as the formats store them (little-endian, at any alignment) and
// bytes as hex text (digests): one definition for the product's readers.
// The tests' and fuzzers' reference readers keep their own on purpose, so
// that a fault here cannot hide in both.
#ifndef TABRIX_LAYOUT_BYTES_H_
#define TABRIX_LAYOUT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tabrix_bytes {

inline std::uint32_t LoadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t LoadLe64(const unsigned char* p) {
  return static_cast<std::uint64_t>(LoadLe32(p)) |
         static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32;
}

// Lower-case hex, two digits a byte.
inline std::string HexText(const unsigned char* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    text += kDigits[p[i] >> 4];
    text += kDigits[p[i] & 15];
  }
  return text;
}

}  // namespace tabrix_bytes

#endif  // TABRIX_LAYOUT_BYTES_H_
