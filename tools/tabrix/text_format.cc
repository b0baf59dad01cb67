/*
 * Makes text from messages fit to show in a terminal, and builds dates and output file names.
 * Printable and FitWidth both walk their text one UTF-8 sequence at a time through Utf8Length and
 * step over a bad byte singly. The date functions share Formatted, which shifts the Unix time by
 * the zone and formats it as though it were UTC. File names come from indexes padded to a width,
 * with at most a checked extension taken from the message.
 */
#include "text_format.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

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
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // is refused, not read past.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // The table is indexed by length: E0 80 80 decodes to 0, below the 0x800 that three bytes must
  // reach, so it is refused.
  if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return 0;
  }
  *code_point = value;
  return length;
}

// Adding the shift first makes gmtime_r yield the wall clock of the message's zone, whatever zone
// the process runs in. Empty when the time can't be broken down into a calendar date.
std::optional<std::tm> ZonedTime(const MailDate& date, std::int64_t shift_seconds) {
  const std::time_t when = static_cast<std::time_t>(date.unix_time + shift_seconds);
  std::tm parts{};
  if (gmtime_r(&when, &parts) == nullptr) return std::nullopt;
  return parts;
}

std::optional<std::string> Formatted(const MailDate& date, std::int64_t shift_seconds,
                                     const char* pattern) {
  std::optional<std::tm> parts = ZonedTime(date, shift_seconds);
  if (!parts) return std::nullopt;
  char text[64];
  if (std::strftime(text, sizeof text, pattern, &*parts) == 0) return std::nullopt;
  return std::string(text);
}

std::string ZoneText(int minutes, bool colon) {
  const char sign = minutes < 0 ? '-' : '+';
  // The sign is split off first so that division and remainder work on a positive number: -330
  // gives '-', 5 and 30, so "-0530" or "-05:30".
  const int magnitude = minutes < 0 ? -minutes : minutes;
  char text[16];
  std::snprintf(text, sizeof text, colon ? "%c%02d:%02d" : "%c%02d%02d", sign,
                (magnitude / 60) % 100, magnitude % 60);
  return text;
}

// Controls that reorder how text is shown: it could then read other than it
// is (a file name "gpj.exe" shown as "exe.jpg").
bool IsBidiControl(std::uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

int Columns(std::uint32_t code_point) {
  // Clamped at zero, since FitWidth converts the result to an unsigned type and adds it up.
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
      // Only one byte is skipped, so decoding picks up again at the next one: E2 followed by 'A'
      // gives "?A".
      ++i;
      continue;
    }
    if (code_point == '\t' || code_point == '\r' || code_point == '\n') {
      out += ' ';
    } else if (code_point < 0x20 || code_point == 0x7F ||
               (code_point >= 0x80 && code_point < 0xA0) || IsBidiControl(code_point)) {
      out += '?';
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Measures the whole text first, noting the running column count after each character, because
// only the total tells whether a cut is needed. Cuts fall between code points, never inside one.
std::string FitWidth(std::string_view text, std::size_t width, bool pad) {
  struct Piece {
    std::size_t end;      // byte offset after the character
    std::size_t columns;  // columns up to and with it
  };
  std::vector<Piece> pieces;
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Stays '?' when the byte is not valid UTF-8, so that byte counts as one column.
    std::uint32_t code_point = '?';
    const std::size_t length = std::max<std::size_t>(Utf8Length(text, i, &code_point), 1);
    i += length;
    columns += static_cast<std::size_t>(Columns(code_point));
    pieces.push_back({i, columns});
  }
  std::string out;
  if (columns <= width) {
    out.assign(text);
  } else {
    // Room for the three dots; a width below 3 keeps no visible text and gets only as many dots as
    // fit.
    const std::size_t keep = width >= 3 ? width - 3 : 0;
    std::size_t end = 0;
    std::size_t used = 0;
    for (const Piece& piece : pieces) {
      if (piece.columns > keep) break;
      end = piece.end;
      used = piece.columns;
    }
    out.assign(text.substr(0, end));
    const std::size_t dots = std::min<std::size_t>(3, width - used);
    out.append(dots, '.');
    columns = used + dots;
  }
  // A wide character at the cut can leave a column over: at width 10, text is kept up to column 7,
  // but a wide one spanning columns 7 and 8 is dropped, giving 6 + 3 = 9 and one blank.
  if (pad && columns < width) out.append(width - columns, ' ');
  return out;
}

std::optional<std::string> ReadableDate(const MailDate& date) {
  std::optional<std::string> text =
      Formatted(date, std::int64_t{date.zone_minutes} * 60, "%Y-%m-%d %H:%M:%S");
  if (!text) return std::nullopt;
  return *text + " " + ZoneText(date.zone_minutes, false);
}

std::optional<std::string> IsoDate(const MailDate& date) {
  std::optional<std::string> text =
      Formatted(date, std::int64_t{date.zone_minutes} * 60, "%Y-%m-%dT%H:%M:%S");
  if (!text) return std::nullopt;
  return *text + ZoneText(date.zone_minutes, true);
}

std::optional<std::string> MboxDate(const MailDate& date) {
  return Formatted(date, 0, "%a %b %e %H:%M:%S %Y");
}

int IndexWidth(std::uint64_t count, int minimum) {
  int digits = 1;
  // Counts the digits of the largest index, not of the count: 100000 entries end at 99999 and need
  // 5, while 100001 need 6.
  for (std::uint64_t largest = count > 0 ? count - 1 : 0; largest >= 10; largest /= 10) ++digits;
  return std::max(digits, minimum);
}

std::string MessageFileName(std::uint64_t index, int width) {
  char name[48];
  std::snprintf(name, sizeof name, "%0*llu.eml", width, static_cast<unsigned long long>(index));
  return name;
}

std::string AttachmentFileName(std::uint64_t message, std::uint32_t attachment,
                               const std::optional<std::string>& original_name, int message_width,
                               int attachment_width) {
  std::string extension = "bin";
  if (original_name) {
    const std::size_t dot = original_name->rfind('.');
    if (dot != std::string::npos) {
      const std::string candidate = original_name->substr(dot + 1);
      bool plain = !candidate.empty() && candidate.size() <= 8;
      // Plain ASCII letters and digits only, so no separator, blank or control from the message's
      // name gets into the file name. "Report.PDF" gives "pdf"; a name ending in a dot keeps
      // "bin".
      for (unsigned char c : candidate) plain = plain && std::isalnum(c) && c < 0x80;
      if (plain) {
        extension.clear();
        for (unsigned char c : candidate) extension += static_cast<char>(std::tolower(c));
      }
    }
  }
  char name[64];
  std::snprintf(name, sizeof name, "%0*llu-%0*u.", message_width,
                static_cast<unsigned long long>(message), attachment_width,
                static_cast<unsigned>(attachment));
  return name + extension;
}

}  // namespace tabrix_cli
