// ASCII case, whatever the locale a host has set: the names the library
// compares (header names, extensions) are ASCII, and a locale's own case
// rules (a Turkish dotless i) must not change what is accepted.
#ifndef TABRIX_SRC_FOLDER_ASCII_H_
#define TABRIX_SRC_FOLDER_ASCII_H_

namespace tabrix {

constexpr unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace tabrix

#endif  // TABRIX_SRC_FOLDER_ASCII_H_
