// Whether bytes look like the start of a mail header: the same probes the
// library applies to a chain's first block, so that a carved chain is a
// message exactly where the library's scan of the folder file would say so.
#ifndef TABRIX_IMAGE_SRC_MAIL_START_H_
#define TABRIX_IMAGE_SRC_MAIL_START_H_

#include <cstddef>

namespace tabrix_image {

// `text` holds at least 8 bytes of the message's first block; its first 4
// bytes are not looked at (a freed block's free-list pointer lies there).
inline bool LooksLikeMailStart(const unsigned char* text) {
  static const char* const kProbes[] = {
      "ived", "rn-P", "-Fro", "rs-T", "ent-", "om_:", "lope", "age-", "ect:", "-Ver", "eOle", ": "};
  for (const char* probe : kProbes) {
    std::size_t i = 0;
    for (; probe[i] != '\0'; ++i) {
      unsigned char a = text[4 + i];
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
      unsigned char b = static_cast<unsigned char>(probe[i]);
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
      if (a != b) break;
    }
    if (probe[i] == '\0') return true;
  }
  return false;
}

// A header field at the very start: a name of printable characters and a
// colon (an .mbx record's text may begin with any field).
inline bool StartsWithField(const unsigned char* text, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && i < 76; ++i) {
    const unsigned char c = text[i];
    if (c == ':') return i > 0;
    if (c <= 32 || c >= 127) return false;
  }
  return false;
}

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_MAIL_START_H_
