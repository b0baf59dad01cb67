// Whether the first block's text looks like the start of a mail header:
// its bytes 4 onward spell the middle of a common header name.
#ifndef TABRIX_SRC_DBX_HEADER_PROBES_H_
#define TABRIX_SRC_DBX_HEADER_PROBES_H_

#include <cstddef>

#include "folder/ascii.h"

namespace tabrix {

// The bytes of a block the test below looks at: its header and the data
// area's first 8 (the probes are at most 4 bytes from byte 4 on).
inline constexpr std::size_t kStartProbeEnd = 24;

inline constexpr const char* kMailHeaderProbes[] = {
    "ived", "rn-P", "-Fro", "rs-T", "ent-", "om_:", "lope", "age-", "ect:", "-Ver", "eOle", ": "};

// Whether a byte 4 can begin one of the probes (in either case): one look
// rules out most text and every forged run of header bytes.
inline bool MayStartLikeMailHeader(unsigned char byte_4) {
  struct Firsts {
    bool may[256] = {};
    constexpr Firsts() {
      for (const char* probe : kMailHeaderProbes) {
        const auto c = static_cast<unsigned char>(probe[0]);
        may[c] = true;
        may[AsciiLower(c)] = true;
        if (c >= 'a' && c <= 'z') may[c - 'a' + 'A'] = true;
      }
    }
  };
  static constexpr Firsts kFirsts;
  return kFirsts.may[byte_4];
}

inline bool StartsLikeMailHeader(const unsigned char* data_from_byte_4) {
  for (const char* probe : kMailHeaderProbes) {
    std::size_t i = 0;
    for (; probe[i] != '\0'; ++i) {
      unsigned char a = AsciiLower(data_from_byte_4[i]);
      unsigned char b = AsciiLower(static_cast<unsigned char>(probe[i]));
      if (a != b) break;
    }
    if (probe[i] == '\0') return true;
  }
  return false;
}

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_HEADER_PROBES_H_
