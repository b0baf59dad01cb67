/*
 * Builds what a recovered message says about its own state and lays it out as a header field. The
 * note is joined first, with "; " between damage phrases, and the field builder later splits the
 * note at that same separator, so the two have to agree on it. Whether a multipart body was cut
 * before its end line is judged separately and reaches the note as a flag.
 */
#include "repair/recovery_note.h"

#include "mail/ascii_text.h"
#include "mail/header_field_text.h"
#include "mail/mime_layout.h"
#include "repair/damage_marks.h"

namespace tabrix_cli {
namespace {

// Folded lines stay within the length mail readers expect of a header.
constexpr std::size_t kLineLength = 76;

}  // namespace

bool LacksClosingBoundary(std::string_view bytes) {
  const std::optional<std::string> type = RawHeaderField(bytes, "Content-Type");
  // "multipart/" is ten characters; a shorter type compares unequal, since substr stops at its
  // end.
  if (!type || !EqualsAsciiCaseless(std::string_view(*type).substr(0, 10), "multipart/"))
    return false;
  const std::optional<std::string> boundary = BoundaryOf(*type);
  if (!boundary) return false;
  // The closing line is near the end: look for it from there, at the
  // start of a line.
  const std::string closing = "--" + *boundary + "--";
  for (std::size_t at = bytes.rfind(closing); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : bytes.rfind(closing, at - 1)) {
    // A match inside a line does not count, so the search goes on to the next earlier one.
    if (at == 0 || bytes[at - 1] == '\n') return false;
  }
  return true;
}

std::string RecoveryNote(const std::vector<tabrix::Damage>& marks, bool deleted,
                         std::uint64_t bytes_replaced, bool unclosed_mime) {
  std::string note;
  if (deleted) {
    note = "deleted message";
    if (bytes_replaced > 0) {
      note += ", " + std::to_string(bytes_replaced) +
              (bytes_replaced == 1 ? " byte replaced" : " bytes replaced");
    }
  }
  for (const std::string& phrase : DamagePhrases(marks, unclosed_mime)) {
    note += (note.empty() ? "" : "; ") + phrase;
  }
  return note;
}

std::string_view LineBreakOf(std::string_view message) {
  const std::size_t first_break = message.find('\n');
  // A newline at index 0 has no byte before it and counts as a bare LF.
  const bool crlf = first_break == std::string_view::npos
                        ? true
                        : first_break > 0 && message[first_break - 1] == '\r';
  return crlf ? "\r\n" : "\n";
}

std::string RecoveryField(std::string_view note, std::string_view message) {
  const std::string line_break(LineBreakOf(message));
  std::string field = std::string(kRecoveryField) + ":";
  std::size_t line_start = 0;
  bool line_has_phrase = false;
  std::size_t from = 0;
  // With <= an empty note still makes one pass and gives a complete field.
  while (from <= note.size()) {
    const std::size_t end = note.find("; ", from);
    const bool last = end == std::string_view::npos;
    // A phrase keeps its ";" on the line it ends.
    const std::string_view phrase =
        note.substr(from, last ? std::string_view::npos : end + 1 - from);
    // The 1 is the space put before the phrase. The name and colon take 19 characters, so a second
    // phrase moves down once the line would pass 76. A phrase is never split, so a long one may
    // exceed the limit.
    if (line_has_phrase && field.size() - line_start + 1 + phrase.size() > kLineLength) {
      field += line_break;
      // Counting starts after the break; the space added next both marks the line as a
      // continuation and counts towards its length.
      line_start = field.size();
    }
    field += " ";
    field += phrase;
    line_has_phrase = true;
    if (last) break;
    from = end + 2;
  }
  return field + line_break;
}

}  // namespace tabrix_cli
