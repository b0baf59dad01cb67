/*
 * Turns UTF-8 into modified UTF-7 in one pass. Printable ASCII is copied as it is; other code
 * points collect as UTF-16 units, which are flushed as one Base64 run when the next printable
 * character or the end comes.
 */
#include "mailnames/modified_utf7.h"

#include <cstdint>
#include <vector>

namespace tabrix_mailnames {
namespace {

// The next code point of s at *i (advanced); U+FFFD for a bad sequence.
char32_t NextCodePoint(std::string_view s, std::size_t* i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(*i);
  int extra = 0;
  char32_t cp = 0;
  if (b < 0x80) {
    ++*i;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, cp = b & 0x07;
  } else {
    ++*i;
    return 0xFFFD;
  }
  // The sequence would run past the end. Here and at a bad continuation byte only the lead byte is
  // consumed, so what follows is decoded anew: C3 41 gives U+FFFD, then "A".
  if (*i + extra >= s.size()) {
    ++*i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    if ((byte(*i + k) & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    cp = cp << 6 | (byte(*i + k) & 0x3F);
  }
  // The least code point each length may encode, by number of continuation bytes. C0 AF decodes to
  // 0x2F, below 0x80, so it is overlong and refused.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  *i += static_cast<std::size_t>(extra) + 1;
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// Base64 with ',' for '/', no padding, of UTF-16BE units.
void FlushShifted(const std::vector<std::uint16_t>& units, std::string* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
  std::uint32_t bits = 0;
  int count = 0;
  out->push_back('&');
  for (std::uint16_t u : units) {
    // At most 4 bits wait from the unit before, so 20 are in use at once; older bits shifted off
    // the top are already written.
    bits = bits << 16 | u;
    count += 16;
    while (count >= 6) {
      count -= 6;
      out->push_back(kAlphabet[(bits >> count) & 0x3F]);
    }
  }
  // The last bits are filled up with zeros on the right. For U+00FC the groups are 0, 15 and 48,
  // which gives "&APw-".
  if (count > 0) out->push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
  out->push_back('-');
}

}  // namespace

std::string ModifiedUtf7(std::string_view utf8) {
  std::string out;
  std::vector<std::uint16_t> shifted;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = NextCodePoint(utf8, &i);
    if (cp >= 0x20 && cp <= 0x7E) {
      if (!shifted.empty()) {
        FlushShifted(shifted, &out);
        shifted.clear();
      }
      out.push_back(static_cast<char>(cp));
      // "&" opens a Base64 run, so a literal one is written "&-".
      if (cp == '&') out.push_back('-');
      continue;
    }
    if (cp >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which becomes D83D DE00.
      const char32_t v = cp - 0x10000;
      shifted.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      shifted.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      shifted.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  if (!shifted.empty()) FlushShifted(shifted, &out);
  return out;
}

}  // namespace tabrix_mailnames
