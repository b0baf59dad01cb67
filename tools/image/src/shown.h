// Words from the disk (a file's path, a section's name) put into a note:
// their control bytes as \xNN, so that a note printed on a terminal can
// carry no escape sequence of the disk's.
#ifndef TABRIX_IMAGE_SRC_SHOWN_H_
#define TABRIX_IMAGE_SRC_SHOWN_H_

#include <string>

namespace tabrix_image {

inline std::string Shown(const std::string& words) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(words.size());
  for (unsigned char c : words) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_SHOWN_H_
