#include "mail/charset_text.h"

#include <iconv.h>

#include <cerrno>

#include "mail/ascii_text.h"

namespace tabrix_cli {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Converts with iconv; nullopt-like empty flag when the charset is unknown.
bool Convert(std::string_view bytes, const std::string& charset, std::string* out) {
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string input(bytes);
  char* in = input.data();
  std::size_t in_left = input.size();
  char buffer[4096];
  while (in_left > 0) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &in, &in_left, &to, &to_left);
    out->append(buffer, static_cast<std::size_t>(to - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // A byte that is not text in this charset, or a cut sequence.
      *out += kReplacement;
      ++in;
      --in_left;
    }
  }
  ::iconv_close(cd);
  return true;
}

}  // namespace

std::string ToUtf8(std::string_view bytes, const std::string& charset) {
  const std::string name = AsciiLowered(charset);
  std::string out;
  if (name.empty() || name == "us-ascii" || name == "utf-8" || name == "utf8") {
    if (ValidUtf8(bytes)) return std::string(bytes);
  } else if (Convert(bytes, charset, &out)) {
    return out;
  }
  out.clear();
  if (ValidUtf8(bytes)) return std::string(bytes);
  // Mail that names no charset, or a wrong one, is most often windows-1252.
  if (Convert(bytes, "WINDOWS-1252", &out)) return out;
  out.clear();
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += kReplacement;
    }
  }
  return out;
}

}  // namespace tabrix_cli
