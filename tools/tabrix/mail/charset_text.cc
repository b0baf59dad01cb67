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

// Length of the valid UTF-8 sequence at text[i], 0 when none starts there;
// *bad receives how many bytes the piece that is not UTF-8 spans (its lead
// and the continuation bytes that still fitted).
std::size_t SequenceAt(std::string_view text, std::size_t i, std::size_t* bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  *bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const bool fits = i + k < text.size() && (k == 1 ? byte(i + k) >= low && byte(i + k) <= high
                                                     : (byte(i + k) & 0xC0) == 0x80);
    if (!fits) {
      *bad = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string Utf8OrReplacement(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 1;
    const std::size_t length = SequenceAt(bytes, i, &bad);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      i += bad;
    }
  }
  return out;
}

std::string HeaderTextToUtf8(std::string_view bytes, const std::string& charset) {
  const std::string name = AsciiLowered(charset);
  if (!name.empty() && name != "us-ascii" && name != "utf-8" && name != "utf8") {
    std::string out;
    if (Convert(bytes, charset, &out)) return Utf8OrReplacement(out);
  }
  return Utf8OrReplacement(bytes);
}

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
