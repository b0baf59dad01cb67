#include "tabrix/joins.h"

#include <algorithm>

#include "layout/dbx_layout.h"

namespace tabrix {

namespace {

constexpr std::uint32_t kBlock = dbx_layout::kFreedBlockTotal;
constexpr std::uint32_t kArea = dbx_layout::kDataAreaSize;
// Messages written side by side interleave their blocks; more than a few
// at once is no layout the client makes.
constexpr std::uint32_t kWidestStride = 4;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (Lower(text[k]) != prefix[k]) return false;
  }
  return true;
}

std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
  for (std::size_t k = from; k + word.size() <= text.size(); ++k) {
    if (StartsWithNoCase(text.substr(k), word)) return k;
  }
  return std::string_view::npos;
}

// The value of the boundary parameter at `at` (just behind "boundary="),
// quoted or a token.
std::string_view BoundaryAt(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '"') {
    const std::size_t end = text.find('"', at + 1);
    if (end == std::string_view::npos) return {};
    return text.substr(at + 1, end - at - 1);
  }
  std::size_t end = at;
  while (end < text.size() && text[end] != ';' && text[end] != '\r' && text[end] != '\n' &&
         text[end] != ' ' && text[end] != '\t') {
    ++end;
  }
  return text.substr(at, end - at);
}

// Every boundary a text declares: its own header's and its parts'.
std::vector<std::string_view> Boundaries(std::string_view text) {
  constexpr std::string_view kWord = "boundary=";
  std::vector<std::string_view> out;
  for (std::size_t at = FindNoCase(text, kWord, 0); at != std::string_view::npos;
       at = FindNoCase(text, kWord, at + kWord.size())) {
    const std::string_view b = BoundaryAt(text, at + kWord.size());
    if (!b.empty()) out.push_back(b);
  }
  return out;
}

bool Holds(const std::vector<std::string_view>& list, std::string_view b) {
  return std::find(list.begin(), list.end(), b) != list.end();
}

enum class Body { kUnknown, kMultipart, kSingle };

// Zero bytes that stand for the 4 bytes a deleted message's blocks lose to
// the free list: the first 4 of each 512.
bool OnlyFreeListZeros(std::string_view line, std::size_t line_at) {
  for (std::size_t k = line.find('\0'); k != std::string_view::npos; k = line.find('\0', k + 1)) {
    if ((line_at + k) % kArea >= 4) return false;
  }
  return true;
}

struct Header {
  Body body = Body::kUnknown;
  std::size_t end = 0;        // where the body starts
  std::string_view encoding;  // the top level's Content-Transfer-Encoding value
};

std::string_view FieldValue(std::string_view header, std::string_view name) {
  for (std::size_t line = 0; line < header.size();) {
    if (StartsWithNoCase(header.substr(line), name)) {
      std::size_t stop = header.find("\r\n", line);
      if (stop == std::string_view::npos) stop = header.size();
      std::string_view v = header.substr(line + name.size(), stop - line - name.size());
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == ';'))
        v.remove_suffix(1);
      return v;
    }
    const std::size_t next = header.find("\r\n", line);
    if (next == std::string_view::npos) break;
    line = next + 2;
  }
  return {};
}

// What the message header that `text` starts with declares of its body:
// unknown where the header is not whole in `text`, or names an attached
// message (whose own parts may show anywhere) or a multipart body without
// a boundary.
Header HeaderOf(std::string_view text) {
  Header out;
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) return out;
  const std::string_view header = text.substr(0, end + 2);
  // Every line a field or a field's folded line: a header that damage
  // zeroed or overwritten in part could end anywhere, and name a part's
  // type as the message's. A deleted message's lost 4 bytes a block leave
  // a line unnamed, not the header unknown, unless it is the type's.
  bool unnamed = false;
  for (std::size_t line = 0; line < header.size();) {
    const std::size_t next = header.find("\r\n", line);
    const std::string_view l = header.substr(line, next - line);
    const bool lost_bytes = l.find('\0') != std::string_view::npos;
    if (lost_bytes && !OnlyFreeListZeros(l, line)) return out;
    // Control bytes are no header's: garbage that a folded line swallowed.
    for (char c : l) {
      if (c != '\0' && c != '\t' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) return out;
    }
    unnamed |= lost_bytes;
    std::size_t name = 0;
    while (name < l.size() && l[name] > ' ' && l[name] < 0x7F && l[name] != ':') ++name;
    const bool folded = line != 0 && !l.empty() && (l[0] == ' ' || l[0] == '\t');
    if (!lost_bytes && !folded && (name == 0 || name == l.size() || l[name] != ':')) return out;
    line = next + 2;
  }
  out.end = end + 4;
  out.encoding = FieldValue(header, "content-transfer-encoding:");
  for (std::size_t line = 0; line < header.size();) {
    if (StartsWithNoCase(header.substr(line), "content-type:")) {
      // The field with its folded lines.
      std::size_t stop = header.find("\r\n", line);
      while (stop != std::string_view::npos && stop + 2 < header.size() &&
             (header[stop + 2] == ' ' || header[stop + 2] == '\t')) {
        stop = header.find("\r\n", stop + 2);
      }
      const std::string_view field = header.substr(line, stop - line);
      if (field.find('\0') != std::string_view::npos) return out;
      if (FindNoCase(field, "message/", 0) != std::string_view::npos) return out;
      if (FindNoCase(field, "multipart/", 0) == std::string_view::npos) {
        out.body = Body::kSingle;
      } else {
        out.body = Boundaries(field).empty() ? Body::kUnknown : Body::kMultipart;
      }
      return out;
    }
    const std::size_t next = header.find("\r\n", line);
    if (next == std::string_view::npos) break;
    line = next + 2;
  }
  // No Content-Type: plain text, unless the line that named it is lost.
  out.body = unnamed ? Body::kUnknown : Body::kSingle;
  return out;
}

// Whether a delimiter line's text can be a boundary a mailer made: long
// enough to be unique and of the characters boundaries take, without the
// spaces that "----- Original Message -----" and the like have.
bool LooksLikeBoundary(std::string_view b) {
  constexpr std::string_view kMarks = "'()+_,-./:=?";
  if (b.size() < 8 || b.size() > 70) return false;
  bool alnum = false;
  for (char c : b) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && kMarks.find(c) == std::string_view::npos) return false;
    alnum |= letter;
  }
  return alnum;
}

std::string_view TrimEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

enum class Verdict { kSilent, kAgrees, kRefutes };

// The boundaries of the parts a text opens: a delimiter line of a mailer's
// boundary with a part header right behind it.
std::vector<std::string_view> PartsOpened(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = text.find("\n--"); at != std::string_view::npos;
       at = text.find("\n--", at + 1)) {
    const std::size_t from = at + 3;
    const std::size_t stop = text.find('\n', from);
    if (stop == std::string_view::npos) break;
    const std::string_view b = TrimEnd(text.substr(from, stop - from));
    if (LooksLikeBoundary(b) && StartsWithNoCase(text.substr(stop + 1), "content-") &&
        !Holds(out, b)) {
      out.push_back(b);
    }
  }
  return out;
}

struct Structure {
  Verdict verdict = Verdict::kSilent;
  bool own_delimiter = false;  // the piece holds a delimiter of a boundary `before` declares
};

// Whether `line` (trimmed) is a delimiter of one of `own` with lost bytes
// in it: a zero stands for any byte. Where `deleted`, a run of zeros may
// also be where the message ended (the free list took the delimiter's
// last bytes, old text follows): the known bytes before it begin the
// delimiter and the run is long enough to hold its rest. Enough of the
// boundary must be known to tell it from another.
bool OwnDelimiterWithLostBytes(const std::vector<std::string_view>& own, std::string_view line,
                               bool deleted) {
  const std::size_t first_zero = line.find('\0');
  if (first_zero == std::string_view::npos) return false;
  for (std::string_view b : own) {
    const std::string closing = "--" + std::string(b) + "--";
    const std::size_t need = std::max<std::size_t>(8, b.size() > 4 ? b.size() - 4 : 0);
    auto same_at = [&](std::size_t count) {
      std::size_t known = 0;
      for (std::size_t k = 0; k < count; ++k) {
        if (line[k] == '\0') continue;
        if (k >= closing.size() || line[k] != closing[k]) return false;
        ++known;
      }
      return known >= need + 2;
    };
    // The whole line, as the delimiter or the closing one.
    if ((line.size() == closing.size() || line.size() + 2 == closing.size()) &&
        same_at(line.size())) {
      return true;
    }
    if (!deleted) continue;
    // Cut by the free list's 4 bytes: the known bytes up to the run's end.
    std::size_t run_end = first_zero;
    while (run_end < line.size() && line[run_end] == '\0') ++run_end;
    if (run_end - first_zero <= 4 && run_end + 2 >= closing.size() &&
        first_zero <= closing.size() && same_at(first_zero)) {
      return true;
    }
  }
  return false;
}

// The piece's delimiter lines against the message's boundaries. Where
// `old_text_from` is less than the piece's size, the bytes from there may
// be old text that a deleted message's last block kept behind its own: a
// foreign delimiter there refutes nothing.
Structure StructureOf(const Header& h, std::string_view before, std::string_view piece,
                      bool deleted = false, std::size_t old_text_from = std::string_view::npos) {
  Structure out;
  std::vector<std::string_view> own = Boundaries(before);
  if (h.body != Body::kMultipart && h.body != Body::kSingle) {
    // A header damage made unreadable: the parts the text before shows
    // (a delimiter line with a part header behind it) are the message's
    // own, and with them it speaks.
    const std::vector<std::string_view> seen = PartsOpened(before);
    if (seen.empty()) return out;
    own.insert(own.end(), seen.begin(), seen.end());
  }
  const std::vector<std::string_view> declared = Boundaries(piece);
  // The piece begins inside a line that the lost block began.
  std::size_t at = piece.find('\n');
  bool foreign = false;
  while (at != std::string_view::npos && at + 1 < piece.size()) {
    const std::size_t from = at + 1;
    at = piece.find('\n', from);
    const std::string_view line = TrimEnd(
        piece.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (line.size() <= 2 || line[0] != '-' || line[1] != '-') continue;
    if (OwnDelimiterWithLostBytes(own, line, deleted)) {
      out.own_delimiter = true;
      out.verdict = Verdict::kAgrees;
      return out;
    }
    if (from >= old_text_from) continue;
    std::string_view b = line.substr(2);
    const bool closing = b.size() > 2 && b.substr(b.size() - 2) == "--";
    if (Holds(own, b) || (closing && Holds(own, b.substr(0, b.size() - 2)))) {
      out.own_delimiter = true;
      out.verdict = Verdict::kAgrees;
      return out;
    }
    if (closing) b.remove_suffix(2);
    if (!LooksLikeBoundary(b) || Holds(declared, b)) continue;
    // A part opens behind its delimiter with a header; a closing delimiter
    // stands alone.
    foreign |= closing ||
               (at != std::string_view::npos && StartsWithNoCase(piece.substr(at + 1), "content-"));
  }
  if (foreign) {
    out.verdict = Verdict::kRefutes;
    return out;
  }
  return out;
}

bool Blank(std::string_view text) {
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') return false;
  }
  return true;
}

// Whether `line` is the closing delimiter of one of `before`'s boundaries,
// lost bytes (zeros, which keep their place) matching any; where `begun`,
// the line's start lay in the gap, and it need only be the delimiter's end.
bool ClosesBoundary(std::string_view before, std::string_view line, bool begun) {
  std::size_t known = 0;
  for (char c : line) known += c != '\0';
  if (known == 0) return false;
  for (std::string_view b : Boundaries(before)) {
    const std::string closing = "--" + std::string(b) + "--";
    if (line.size() > closing.size() || (!begun && line.size() != closing.size())) continue;
    const std::size_t at = closing.size() - line.size();
    bool same = true;
    for (std::size_t k = 0; k < line.size() && same; ++k) {
      same = line[k] == '\0' || line[k] == closing[at + k];
    }
    if (same) return true;
  }
  return false;
}

// A multipart message that ends with the piece closes its boundary in it.
// The piece begins inside a line the gap began: that line may be the end
// of the closing delimiter. Behind a live message's closing delimiter only
// blank lines follow; a deleted message's last block goes on with old text.
Verdict ClosingOf(std::string_view before, std::string_view piece, bool unknown_end) {
  std::size_t from = 0;
  while (from < piece.size()) {
    std::size_t stop = piece.find('\n', from);
    if (stop == std::string_view::npos) stop = piece.size();
    const std::string_view line = TrimEnd(piece.substr(from, stop - from));
    const bool first = from == 0;
    from = stop + 1;
    // The line the gap began may be the end of the closing delimiter.
    if (ClosesBoundary(before, line, first)) {
      if (!unknown_end && !Blank(piece.substr(std::min(from, piece.size()))))
        return Verdict::kRefutes;
      // A few bytes of the delimiter's end prove little.
      return line.size() >= 4 ? Verdict::kAgrees : Verdict::kSilent;
    }
  }
  // Lost bytes in a live message's piece may hide the delimiter.
  if (!unknown_end && piece.find('\0') != std::string_view::npos) return Verdict::kSilent;
  // The first line alone, all blank behind it: the gap may have held the
  // delimiter, the piece its last line break.
  const std::size_t first_end = piece.find('\n');
  if (!unknown_end &&
      Blank(piece.substr(first_end == std::string_view::npos ? piece.size() : first_end))) {
    return Blank(piece.substr(0, first_end)) ? Verdict::kSilent : Verdict::kRefutes;
  }
  return Verdict::kRefutes;
}

bool Base64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

bool Base64Line(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line) {
    if (!Base64Char(c)) return false;
  }
  return true;
}

bool Hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A line of a quoted-printable body: at most 76 characters, every '=' an
// escape of two hex digits or a soft line break.
bool QuotedPrintableLine(std::string_view line) {
  if (line.size() > 76) return false;
  for (std::size_t k = line.find('='); k != std::string_view::npos; k = line.find('=', k + 1)) {
    if (k + 1 == line.size()) continue;
    if (k + 2 >= line.size() || !Hex(line[k + 1]) || !Hex(line[k + 2])) return false;
  }
  return true;
}

// The body `before` ends in: where it starts, its encoding, and whether a
// part may end in the gap (a part of a multipart body).
struct OpenBody {
  bool known = false;
  std::size_t start = 0;
  std::string_view encoding;
  bool in_part = false;
};

OpenBody BodyAtEnd(const Header& h, std::string_view before) {
  OpenBody out;
  if (h.body == Body::kSingle) {
    out = {true, h.end, h.encoding, false};
    return out;
  }
  if (h.body != Body::kMultipart) return out;
  // The last delimiter line of a boundary the message declares (its own or
  // a nested part's), and the part it opens.
  const std::vector<std::string_view> own = Boundaries(before);
  std::size_t part = std::string_view::npos;
  bool closed = false;
  for (std::size_t at = before.find("\n--", h.end > 2 ? h.end - 2 : 0);
       at != std::string_view::npos; at = before.find("\n--", at + 1)) {
    const std::size_t from = at + 3;
    const std::size_t stop = before.find('\n', from);
    if (stop == std::string_view::npos) return out;  // the gap cuts the delimiter
    std::string_view b = TrimEnd(before.substr(from, stop - from));
    const bool closing = b.size() > 2 && b.substr(b.size() - 2) == "--";
    if (closing) b.remove_suffix(2);
    if (!Holds(own, b)) continue;
    part = stop + 1;
    closed = closing;
  }
  if (part == std::string_view::npos || closed) return out;
  const std::size_t end = before.find("\r\n\r\n", part > 2 ? part - 2 : 0);
  if (end == std::string_view::npos) return out;  // the gap lies in the part's header
  const std::string_view header = before.substr(part, end + 2 - part);
  if (header.find('\0') != std::string_view::npos) return out;
  const std::string_view type = FieldValue(header, "content-type:");
  if (FindNoCase(type, "multipart/", 0) != std::string_view::npos ||
      FindNoCase(type, "message/", 0) != std::string_view::npos) {
    return out;
  }
  out = {true, end + 4, FieldValue(header, "content-transfer-encoding:"), true};
  return out;
}

// The encoding's line shape across the gap.
Verdict EncodingOf(const OpenBody& body, std::string_view before, std::uint64_t gap,
                   std::string_view piece) {
  if (!body.known) return Verdict::kSilent;
  const bool base64 = body.encoding.size() == 6 && StartsWithNoCase(body.encoding, "base64");
  const bool qp = body.encoding.size() == 16 && StartsWithNoCase(body.encoding, "quoted-printable");
  if (!base64 && !qp) return Verdict::kSilent;
  // The lines of the body before the gap: where each starts.
  std::vector<std::size_t> starts;
  for (std::size_t at = body.start; at < before.size();) {
    starts.push_back(at);
    const std::size_t next = before.find('\n', at);
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  // A line without its line break.
  auto line_at = [&](std::string_view text, std::size_t from, std::size_t to) {
    std::string_view l = text.substr(from, to - from);
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
    return TrimEnd(l);
  };
  if (base64) {
    // The period: the distance between line starts of the last full lines,
    // three of them alike and of base64 text, unbroken by lost bytes.
    if (starts.size() < 4) return Verdict::kSilent;
    const std::size_t n = starts.size();
    const std::size_t period = starts[n - 1] - starts[n - 2];
    for (std::size_t k = n - 4; k + 1 < n; ++k) {
      const std::string_view l = line_at(before, starts[k], starts[k + 1]);
      if (starts[k + 1] - starts[k] != period || !Base64Line(l)) return Verdict::kSilent;
    }
    const std::size_t anchor = starts[n - 1];
    const std::string_view partial = before.substr(anchor);
    if (partial.size() >= period || (!partial.empty() && !Base64Line(TrimEnd(partial)) &&
                                     partial.find('\0') == std::string_view::npos)) {
      return Verdict::kSilent;
    }
    const std::uint64_t piece_at = before.size() + gap;
    // Each full line of the piece, until the body may end (a blank line, a
    // delimiter): a line as long as the period starts where they do.
    bool checked = false, short_seen = false;
    std::size_t at = piece.find('\n');
    while (at != std::string_view::npos && at + 1 < piece.size()) {
      const std::size_t from = at + 1;
      at = piece.find('\n', from);
      if (at == std::string_view::npos) break;  // the last line may be cut
      const std::string_view l = line_at(piece, from, at);
      if (l.find('\0') != std::string_view::npos) continue;
      if (l.empty() || (l.size() >= 2 && l[0] == '-' && l[1] == '-')) break;
      if (!Base64Line(l) || short_seen) return Verdict::kRefutes;
      const std::uint64_t length = at + 1 - from;
      if (length > period) return Verdict::kRefutes;
      if (length < period) {
        short_seen = true;  // the body's last line
        continue;
      }
      if ((piece_at + from - anchor) % period != 0) return Verdict::kRefutes;
      checked = true;
    }
    return checked ? Verdict::kAgrees : Verdict::kSilent;
  }
  // Quoted-printable: only where the body runs to the message's end, so
  // that no part of another encoding can begin in the gap.
  if (body.in_part) return Verdict::kSilent;
  std::size_t at = piece.find('\n');
  while (at != std::string_view::npos && at + 1 < piece.size()) {
    const std::size_t from = at + 1;
    at = piece.find('\n', from);
    if (at == std::string_view::npos) break;
    const std::string_view l = line_at(piece, from, at);
    if (l.find('\0') != std::string_view::npos) continue;
    if (!QuotedPrintableLine(l)) return Verdict::kRefutes;
  }
  return Verdict::kSilent;
}

// Whether `line` (without its line break) can be a line of a header: a
// field (a name of printable characters, then a colon) or a folded line.
// A line with lost bytes (zeros) may be either.
bool HeaderLine(std::string_view line) {
  if (line.find('\0') != std::string_view::npos) return true;
  // Control bytes are no header's.
  for (char c : line) {
    if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) return false;
  }
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return true;
  std::size_t name = 0;
  while (name < line.size() && line[name] > ' ' && line[name] < 0x7F && line[name] != ':') ++name;
  return name != 0 && name < line.size() && line[name] == ':';
}

// Whether `line`, the start of a line the text goes on with, can begin a
// header line: a field's name so far, or a field, or a folded line.
bool HeaderLinePrefix(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.find(':') != std::string_view::npos)
    return line.empty() || HeaderLine(line);
  if (line.find('\0') != std::string_view::npos || line[0] == ' ' || line[0] == '\t') {
    return HeaderLine(line);
  }
  return std::all_of(line.begin(), line.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// Where the header that `before` ends inside begins: the message's own
// where `before` does not hold it whole, or a part's where the last
// delimiter of a boundary the message declares opens a part whose header
// goes on past `before`. npos where `before` ends in no header, or in one
// whose lines so far are not all header lines (damage: nothing to hold
// the piece against).
std::size_t OpenHeader(const Header& h, std::string_view before) {
  std::size_t start = std::string_view::npos;
  if (before.find("\r\n\r\n") == std::string_view::npos) {
    start = 0;
  } else if (h.body == Body::kMultipart) {
    const std::vector<std::string_view> own = Boundaries(before);
    bool closed = false;
    for (std::size_t at = before.find("\n--", h.end > 2 ? h.end - 2 : 0);
         at != std::string_view::npos; at = before.find("\n--", at + 1)) {
      const std::size_t from = at + 3;
      const std::size_t stop = before.find('\n', from);
      if (stop == std::string_view::npos) return std::string_view::npos;  // inside the delimiter
      std::string_view b = TrimEnd(before.substr(from, stop - from));
      const bool closing = b.size() > 2 && b.substr(b.size() - 2) == "--";
      if (closing) b.remove_suffix(2);
      if (!Holds(own, b)) continue;
      start = stop + 1;
      closed = closing;
    }
    if (start == std::string_view::npos || closed) return std::string_view::npos;
    // The part's header ends before `before` does: its body is open.
    if (before.substr(start).find("\r\n\r\n") != std::string_view::npos ||
        before.substr(start, 2) == "\r\n") {
      return std::string_view::npos;
    }
  } else {
    return std::string_view::npos;
  }
  for (std::size_t line = start; line < before.size();) {
    const std::size_t next = before.find("\r\n", line);
    if (next == std::string_view::npos) {
      // The line the piece goes on: what it holds so far begins one.
      if (!HeaderLinePrefix(before.substr(line))) return std::string_view::npos;
      break;
    }
    if (!HeaderLine(before.substr(line, next - line))) return std::string_view::npos;
    line = next + 2;
  }
  return start;
}

// A piece that goes on inside a header, with no bytes lost between: its
// lines up to the header's end (a blank line) are header lines, the first
// of them read on from the line `before` ends in. Lines from
// `old_text_from` on may be old text and say nothing.
Verdict HeaderContinued(const Header& h, std::string_view before, std::string_view piece,
                        std::size_t old_text_from) {
  const std::size_t start = OpenHeader(h, before);
  if (start == std::string_view::npos) return Verdict::kSilent;
  const std::size_t last = before.rfind('\n');
  const std::size_t partial = last == std::string_view::npos || last < start ? start : last + 1;
  std::string joined(before.substr(partial));
  const std::size_t shift = joined.size();
  joined.append(piece.substr(0, std::min(piece.size(), old_text_from)));
  bool checked = false;
  for (std::size_t line = 0; line < joined.size();) {
    const std::size_t next = joined.find("\r\n", line);
    if (next == std::string::npos) break;  // the piece's last line may be cut
    const std::string_view l(joined.data() + line, next - line);
    if (l.empty()) return checked ? Verdict::kAgrees : Verdict::kSilent;  // the header's end
    // The line break of the line `before` ends in may be all of it.
    if (next + 2 > shift && !HeaderLine(l)) return Verdict::kRefutes;
    checked |= next + 2 > shift;
    line = next + 2;
  }
  return Verdict::kSilent;
}

}  // namespace

bool MimeAgrees(std::string_view before, std::string_view piece) {
  return StructureOf(HeaderOf(before), before, piece).verdict != Verdict::kRefutes;
}

TextJudgement JudgeJoinText(const JoinText& text) {
  TextJudgement out;
  const Header h = HeaderOf(text.before);
  // A deleted message's last block: old text may follow the message's own
  // anywhere in it.
  const std::size_t old_text_from = text.unknown_end && text.piece_ends && !text.piece.empty()
                                        ? (text.piece.size() - 1) / kArea * kArea
                                        : std::string_view::npos;
  // A piece that goes on inside a header goes on with header lines.
  if (text.gap == 0 &&
      HeaderContinued(h, text.before, text.piece, old_text_from) == Verdict::kRefutes) {
    out.refuted = true;
    out.why = "the piece does not go on with the header it would continue";
    return out;
  }
  const Structure structure =
      StructureOf(h, text.before, text.piece, text.unknown_end, old_text_from);
  if (structure.verdict == Verdict::kRefutes) {
    out.refuted = true;
    out.why = "the piece opens or closes another message's MIME parts";
    return out;
  }
  if (structure.own_delimiter) out.evidence |= kByMimeStructure;
  if (h.body == Body::kMultipart && text.piece_ends && !structure.own_delimiter) {
    const Verdict closing = ClosingOf(text.before, text.piece, text.unknown_end);
    if (closing == Verdict::kRefutes) {
      out.refuted = true;
      out.why = "the message would end without closing its MIME boundary";
      return out;
    }
    if (closing == Verdict::kAgrees) out.evidence |= kByMimeStructure;
  }
  const OpenBody body = BodyAtEnd(h, text.before);
  const Verdict encoding = EncodingOf(body, text.before, text.gap, text.piece);
  if (encoding == Verdict::kRefutes && !(body.in_part && structure.own_delimiter)) {
    out.refuted = true;
    out.why = "the piece's lines break the encoding's line shape";
    return out;
  }
  if (encoding == Verdict::kAgrees) out.evidence |= kByEncoding;
  return out;
}

std::vector<Damage> KeepProvenBytes(std::vector<Segment>& segments,
                                    const std::vector<ByteRun>& proven) {
  // The first run of `proven` that ends past `at`.
  auto first_past = [&](std::uint64_t at) {
    return std::upper_bound(
        proven.begin(), proven.end(), at,
        [](std::uint64_t v, const ByteRun& r) { return v < r.offset + r.length; });
  };
  auto covered = [&](const Segment& s) {
    if (s.offset == Segment::kNoOffset || s.length == 0) return true;
    const auto it = first_past(s.offset);
    return it != proven.end() && it->offset <= s.offset &&
           it->offset + it->length >= s.offset + s.length;
  };
  std::vector<Damage> marks;
  if (std::all_of(segments.begin(), segments.end(), covered)) return marks;
  std::vector<Segment> out;
  std::uint64_t at = 0;  // in the message
  auto lost = [&](std::uint64_t length) {
    if (!marks.empty() && marks.back().position + marks.back().length == at) {
      marks.back().length += length;
    } else {
      marks.push_back({at, length, DamageCause::kUnproven, false, 0});
    }
    if (!out.empty() && out.back().offset == Segment::kNoOffset) {
      out.back().length += length;
    } else {
      out.push_back({Segment::kNoOffset, length});
    }
    at += length;
  };
  for (const Segment& s : segments) {
    if (covered(s)) {
      out.push_back(s);
      at += s.length;
      continue;
    }
    std::uint64_t from = s.offset;
    const std::uint64_t end = s.offset + s.length;
    for (auto it = first_past(from); from < end; ++it) {
      if (it == proven.end() || it->offset >= end) {
        lost(end - from);
        break;
      }
      if (it->offset > from) {
        lost(it->offset - from);
        from = it->offset;
      }
      const std::uint64_t take = std::min(end, it->offset + it->length) - from;
      out.push_back({from, take});
      at += take;
      from += take;
    }
  }
  segments = std::move(out);
  return marks;
}

std::uint64_t ProvenTextBytes(std::uint64_t text_at, std::uint64_t length, std::uint64_t unit,
                              bool next_in_place, std::uint64_t header) {
  if (next_in_place || unit == 0 || length == 0) return length;
  // A place a piece may end after the block's first byte, up to the text's.
  if (header != 0 && text_at >= header && ((text_at - header) / unit + 1) * unit <= text_at) {
    return 0;
  }
  const std::uint64_t first = (text_at / unit + 1) * unit;
  return first < text_at + length ? first - text_at : length;
}

std::uint32_t OwnBehindLostBlock(const ChainCut& cut) {
  if (cut.next <= cut.last_own) return 0;
  const std::uint32_t step = cut.next - cut.last_own;
  if (step % kBlock != 0 || step / kBlock > kWidestStride) return 0;
  if (cut.next > UINT32_MAX - step) return 0;
  return cut.next + step;
}

std::string WhyNoJoin(const ChainCut& cut, const PieceHead& head, JoinWay way) {
  if (head.freed != cut.freed) return "a block of the other kind";
  if (head.starts_message) return "it starts a message of its own";
  if (!cut.freed && cut.last_used != kArea) return "the block before it is not full";
  if (way == JoinWay::kNamedBlock) {
    if (head.own != cut.next) return "it records another offset";
    return "";
  }
  const std::uint32_t want = OwnBehindLostBlock(cut);
  if (want == 0) return "the chain's last step says nothing of where its next block lies";
  if (!cut.lost_place_empty) return "a block lies where the lost one would";
  if (cut.lost_ends_in_zeros) return "the lost block ends in zeros: the message ended there";
  if (head.own != want) return "it records another offset";
  // Its own step must be the chain's: a piece of a message laid out another
  // way is another message's.
  if (head.next != 0 && head.next - head.own != want - cut.next) {
    return "its blocks are laid out unlike the chain's";
  }
  return "";
}

bool BlockEndsInZeros(const Source& source, std::uint64_t block_position) {
  constexpr std::size_t kTail = 16;
  const std::uint64_t from = block_position + kBlock - kTail;
  unsigned char tail[kTail];
  const Source::ReadResult r = source.Read(from, tail, kTail);
  std::size_t seen = 0;
  for (std::size_t k = 0; k < r.bytes; ++k) {
    bool unreadable = false;
    for (const ByteRun& u : r.unreadable) {
      unreadable |= u.offset <= from + k && from + k < u.offset + u.length;
    }
    if (unreadable) continue;
    if (tail[k] != 0) return false;
    ++seen;
  }
  return seen != 0;
}

bool LengthAgrees(std::uint64_t joined, bool freed, bool cut, std::uint64_t recorded) {
  if (cut) return recorded > joined;
  if (!freed) return recorded == joined;
  return recorded <= joined && recorded + kArea > joined;
}

std::vector<JoinDecision> DecideJoins(const std::vector<std::vector<std::size_t>>& fits,
                                      const std::vector<std::size_t>& own_piece) {
  std::vector<JoinDecision> out(fits.size());
  // Each cut chain's candidates once, its own piece left out.
  std::vector<std::vector<std::size_t>> clean(fits.size());
  std::vector<std::size_t> wanted;  // every candidate once per cut chain that it fits
  for (std::size_t c = 0; c < fits.size(); ++c) {
    for (std::size_t p : fits[c]) {
      if (c >= own_piece.size() || p != own_piece[c]) clean[c].push_back(p);
    }
    std::sort(clean[c].begin(), clean[c].end());
    clean[c].erase(std::unique(clean[c].begin(), clean[c].end()), clean[c].end());
    wanted.insert(wanted.end(), clean[c].begin(), clean[c].end());
  }
  std::sort(wanted.begin(), wanted.end());
  for (std::size_t c = 0; c < fits.size(); ++c) {
    if (clean[c].empty()) {
      if (!fits[c].empty()) out[c].why_apart = "the chain's own first block";
      continue;
    }
    if (clean[c].size() > 1) {
      out[c].why_apart = std::to_string(clean[c].size()) + " candidates fit";
      continue;
    }
    const std::size_t p = clean[c].front();
    const auto range = std::equal_range(wanted.begin(), wanted.end(), p);
    if (range.second - range.first > 1) {
      out[c].why_apart = "another cut chain fits it as well";
      continue;
    }
    out[c].piece = p;
  }
  return out;
}

}  // namespace tabrix
