// Whether the first block's text looks like the start of a mail header:
// its bytes 4 onward spell the middle of a common header name.
#ifndef TABRIX_SRC_DBX_HEADER_PROBES_H_
#define TABRIX_SRC_DBX_HEADER_PROBES_H_

#include <cstddef>

#include "folder/ascii.h"

namespace tabrix {

inline bool StartsLikeMailHeader(const unsigned char* data_from_byte_4) {
  static const char* const kProbes[] = {
      "ived", "rn-P", "-Fro", "rs-T", "ent-", "om_:", "lope", "age-", "ect:", "-Ver", "eOle", ": "};
  for (const char* probe : kProbes) {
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
