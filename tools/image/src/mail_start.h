// Whether bytes look like the start of a mail header: the library's test of
// a chain's first block, so that a carved chain is a message exactly where
// the library's scan of the folder file would say so.
#ifndef TABRIX_IMAGE_SRC_MAIL_START_H_
#define TABRIX_IMAGE_SRC_MAIL_START_H_

#include <cstddef>

#include "tabrix/recovery.h"

namespace tabrix_image {

// `text` holds at least 12 bytes of the message's first block: the
// library's own test (tabrix::LooksLikeMessageStart).
inline bool LooksLikeMailStart(const unsigned char* text) {
  return tabrix::LooksLikeMessageStart(text);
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
