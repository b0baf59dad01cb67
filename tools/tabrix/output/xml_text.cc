/*
 * Escapes text one UTF-8 sequence at a time. XmlText asks Utf8At for the sequence at its position,
 * then escapes it, copies it unchanged or puts U+FFFD in its place, so the output is valid UTF-8
 * whatever bytes come in.
 */
#include "output/xml_text.h"

namespace tabrix_cli {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at `at` and its code point; 0 when it is
// not one (overlong, a surrogate, past U+10FFFF, cut).
std::size_t Utf8At(std::string_view s, std::size_t at, char32_t* code) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(at);
  std::size_t n;
  char32_t v;
  if (c < 0x80) {
    *code = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte leads start at 0xC2 and
    // need no range check below.
    n = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  // Has to come before the loop, which reads up to n - 1 bytes past the lead.
  if (at + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
    v = v << 6 | (b(at + i) & 0x3F);
  }
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF)) {
    return 0;
  }
  *code = v;
  return n;
}

}  // namespace

std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t n = Utf8At(text, at, &code);
    if (n == 0) {
      out += kReplacement;
      // Only one byte is skipped, so a good character after a broken lead survives: E2 followed by
      // '<' becomes U+FFFD and "&lt;".
      ++at;
      continue;
    }
    switch (code) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
            code == 0xFFFF) {
          out += kReplacement;
        } else {
          out.append(text.substr(at, n));
        }
    }
    at += n;
  }
  return out;
}

}  // namespace tabrix_cli
