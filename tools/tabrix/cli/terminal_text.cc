#include "cli/terminal_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace tabrix_cli {
namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i, std::uint32_t* code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  std::uint32_t value;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return 0;
  }
  *code_point = value;
  return length;
}

// Controls that reorder how text is shown: it could then read other than it
// is (a file name "gpj.exe" shown as "exe.jpg").
bool IsBidiControl(std::uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Format controls that show nothing and stand for nothing in a name or a
// line: invisible operators and the word joiner, the deprecated shaping
// controls, the byte order mark, interlinear annotation, the Mongolian
// vowel separator and the tag characters (text that shows nowhere). The
// joiners that scripts and emoji need (U+200C, U+200D) stay.
bool IsHiddenControl(std::uint32_t c) {
  return c == 0x180E || (c >= 0x2060 && c <= 0x2064) || (c >= 0x206A && c <= 0x206F) ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

// Line and paragraph separators break a line as a line feed does.
bool IsLineBreak(std::uint32_t c) {
  return c == '\r' || c == '\n' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

int Columns(std::uint32_t code_point) {
  return std::max(0, utf8proc_charwidth(static_cast<utf8proc_int32_t>(code_point)));
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code_point = 0;
    const std::size_t length = Utf8Length(text, i, &code_point);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    if (code_point == '\t' || IsLineBreak(code_point)) {
      out += ' ';
    } else if (code_point < 0x20 || code_point == 0x7F ||
               (code_point >= 0x80 && code_point < 0xA0) || IsBidiControl(code_point) ||
               IsHiddenControl(code_point)) {
      out += '?';
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string FitWidth(std::string_view text, std::size_t width, bool pad) {
  // Two passes over the text rather than a list of its characters: a
  // listing calls this for every column of every message.
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code_point = '?';
    i += std::max<std::size_t>(Utf8Length(text, i, &code_point), 1);
    columns += static_cast<std::size_t>(Columns(code_point));
  }
  std::string out;
  if (columns <= width) {
    out.assign(text);
  } else {
    const std::size_t keep = width >= 3 ? width - 3 : 0;
    std::size_t end = 0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
      std::uint32_t code_point = '?';
      i += std::max<std::size_t>(Utf8Length(text, i, &code_point), 1);
      const std::size_t next = used + static_cast<std::size_t>(Columns(code_point));
      if (next > keep) break;
      end = i;
      used = next;
    }
    out.assign(text.substr(0, end));
    const std::size_t dots = std::min<std::size_t>(3, width - used);
    out.append(dots, '.');
    columns = used + dots;
  }
  if (pad && columns < width) out.append(width - columns, ' ');
  return out;
}

std::string PrintableLines(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl;
    // Printable() would make a tab a blank; keep tabs for indented text.
    std::string line = text.substr(start, end - start);
    std::string piece;
    std::size_t from = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
      piece += Printable(line.substr(from, tab - from)) + "\t";
      from = tab + 1;
    }
    piece += Printable(line.substr(from));
    out += piece;
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

std::string Count(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace tabrix_cli
