#include "repair/lost_runs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "mail/ascii_text.h"
#include "mail/mime_layout.h"
#include "repair/header_names.h"

namespace tabrix_cli {
namespace {

// Decoded on a group boundary these give "???": a lost run in a base64 text
// reads as question marks.
constexpr char kBase64Filler[] = "Pz8/";

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool EndsWith(std::string_view text, char c) { return !text.empty() && text.back() == c; }

bool IsNotBase64OrPad(char c) { return !IsBase64Character(c) && c != '='; }
bool IsNotNameCharacter(char c) { return !IsNameCharacter(c); }
bool IsEqualsOrBlank(char c) { return c == '=' || c == ' '; }
bool IsQuote(char c) { return c == '"'; }
bool IsAt(char c) { return c == '@'; }

// What the repair knows of the line it is writing (the repaired bytes after
// their last line break), brought up to date from the bytes appended since
// it last looked: no run reads its line again, however long the line.
class LineFacts {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  // `out`, the repaired bytes so far, only ever grows.
  void CatchUp(std::string_view out, std::uint64_t* steps) {
    *steps += out.size() - seen_;
    const void* nl = seen_ < out.size() ? memrchr(out.data() + seen_, '\n', out.size() - seen_)
                                        : nullptr;
    if (nl != nullptr) {
      *this = LineFacts();
      start_ = static_cast<std::size_t>(static_cast<const char*>(nl) - out.data()) + 1;
      gathered_ = start_;
    }
    seen_ = out.size();
  }
  std::size_t start() const { return start_; }

  // The facts below, gathered up to the end of `out`.
  void Gather(std::string_view out, std::uint64_t* steps) {
    *steps += out.size() - gathered_;
    for (std::size_t k = gathered_; k < out.size(); ++k) {
      const char c = out[k];
      if (colon == npos && c == ':') colon = k;
      if (non_name == npos && !IsNameCharacter(c)) non_name = k;
      if (c != ' ') last_nonblank = k;
      base64 += IsBase64Character(c);
      if (c == '"') {
        quotes ^= 1;
        if (k >= start_ + 9 && EqualsAsciiCaseless(out.substr(k - 9, 9), "boundary=")) {
          parameter = k - 9;
          parameter_closed = false;
        } else if (parameter != npos) {
          parameter_closed = true;
        }
      }
      // Encoded words: where the last "=?" starts, the first '?' after it,
      // and whether a "?=" followed.
      if (c == '?' && k > start_ && out[k - 1] == '=') {
        word = k - 1;
        word_question = npos;
        word_closed = false;
      } else if (c == '?' && word != npos && k >= word + 2 && word_question == npos) {
        word_question = k;
      } else if (c == '=' && word != npos && k >= word + 3 && out[k - 1] == '?') {
        word_closed = true;
      }
    }
    gathered_ = out.size();
  }

  LineBeforeFacts before_facts(std::string_view out) const {
    LineBeforeFacts facts;
    facts.in_quotes = quotes == 1;
    facts.after_semicolon = last_nonblank != npos && out[last_nonblank] == ';';
    return facts;
  }

  // Positions in the repaired bytes, npos for none.
  std::size_t colon = npos;          // the line's first ':'
  std::size_t non_name = npos;       // its first byte that no field name has
  std::size_t last_nonblank = npos;  // its last byte other than ' '
  std::size_t parameter = npos;      // its last `boundary="` (ASCII case ignored)
  bool parameter_closed = false;     // a '"' after that
  int quotes = 0;                    // 1 for an odd number of '"'
  std::size_t base64 = 0;            // base64 letters in it
  std::size_t word = npos;           // its last "=?"
  std::size_t word_question = npos;  // the first '?' after that "=?"
  bool word_closed = false;          // a "?=" after that "=?"

 private:
  std::size_t seen_ = 0;
  std::size_t start_ = 0;
  std::size_t gathered_ = 0;
};

// The first byte at or after a position that `pick` picks, for positions
// that only grow: each byte is read once, however many runs ask.
template <bool (*pick)(char)>
class NextPicked {
 public:
  // In `bytes` from `from` on; bytes.size() when there is none.
  std::size_t From(std::string_view bytes, std::size_t from, std::uint64_t* steps) {
    if (known_ && from >= searched_ && from <= found_) return found_;
    std::size_t k = from;
    while (k < bytes.size() && !pick(bytes[k])) ++k;
    *steps += k - from + 1;
    searched_ = from;
    found_ = k;
    known_ = true;
    return found_;
  }

 private:
  bool known_ = false;
  std::size_t searched_ = 0;
  std::size_t found_ = 0;
};

// The same for line breaks, with memchr.
class NextBreak {
 public:
  std::size_t From(std::string_view bytes, std::size_t from, std::uint64_t* steps) {
    if (known_ && from >= searched_ && from <= found_) return found_;
    searched_ = from;
    const void* nl =
        from < bytes.size() ? std::memchr(bytes.data() + from, '\n', bytes.size() - from) : nullptr;
    found_ = nl == nullptr ? bytes.size()
                           : static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data());
    *steps += found_ - from + 1;
    known_ = true;
    return found_;
  }

 private:
  bool known_ = false;
  std::size_t searched_ = 0;
  std::size_t found_ = 0;
};

// What lies ahead of the runs in the recovered bytes, found for runs in
// ascending order.
struct Ahead {
  explicit Ahead(std::string_view recovered) : bytes(recovered), dashes(recovered) {}
  std::string_view bytes;  // up to the end that is repaired
  NextBreak line_break;
  NextPicked<IsNotNameCharacter> non_name;
  NextPicked<IsNotBase64OrPad> base64_end;
  NextPicked<IsEqualsOrBlank> equals_or_blank;
  NextPicked<IsQuote> quote;
  NextPicked<IsAt> at_sign;
  DashLines dashes;
  // The length of the line after a given line break (nullopt: none, or not
  // base64), found once per line break.
  std::size_t next_line_of = std::string_view::npos;
  std::optional<std::size_t> next_line_length;
};

// Everything a choice of bytes for one run looks at.
struct RunContext {
  const MimeLayout& layout;
  std::string_view before;  // the repaired message so far
  std::string_view after;   // the recovered bytes after the run
  std::size_t lost;
  bool crlf;
  std::size_t position;  // of `after` in the recovered bytes
  LineFacts& facts;
  Ahead& ahead;
  std::uint64_t* steps;

  std::string_view line_before() const { return before.substr(facts.start()); }
  // Where the line after the run ends (its '\n', or after.size()).
  std::size_t line_end() const {
    return ahead.line_break.From(ahead.bytes, position, steps) - position;
  }
  // After the run to the line's end, line break excluded.
  std::string_view line_after() const {
    std::string_view line = after.substr(0, line_end());
    if (EndsWith(line, '\r')) line.remove_suffix(1);
    return line;
  }
  std::string_view line_break() const { return crlf ? "\r\n" : "\n"; }
  // The facts of the line before the run, gathered.
  const LineFacts& gathered() const {
    facts.Gather(before, steps);
    return facts;
  }
  // Offsets in `after` of the first byte that a cursor picks.
  template <typename Cursor>
  std::size_t next(Cursor& cursor, std::size_t from = 0) const {
    return cursor.From(ahead.bytes, position + from, steps) - position;
  }
};

// Whether after[0, length) less one '\r' at its end is a line of base64.
bool Base64LineAhead(const RunContext& c, std::size_t length) {
  if (length > 0 && c.after[length - 1] == '\r') --length;
  return length >= 40 && c.next(c.ahead.base64_end) >= length;
}

// Line ends stay whole: a CR before the run wants its LF, an LF after the
// run its CR.
void KeepLineBreaks(const RunContext& c, std::string& text) {
  if (text.empty()) return;
  if (c.crlf && EndsWith(c.before, '\r')) text.front() = '\n';
  if (c.crlf && !c.after.empty() && c.after.front() == '\n' &&
      text.find('\n') == std::string::npos) {
    text.back() = '\r';
  }
}

// A boundary line "LB--boundaryLB" or "LB--boundary--", read a byte at a
// time without being built for every run.
struct BoundaryLine {
  std::string_view lb;
  const std::string& boundary;
  bool closing;

  long size() const {
    return static_cast<long>(lb.size() + 2 + boundary.size() + (closing ? 2 : lb.size()));
  }
  char operator[](long j) const {
    std::size_t k = static_cast<std::size_t>(j);
    if (k < lb.size()) return lb[k];
    k -= lb.size();
    if (k < 2) return '-';
    k -= 2;
    if (k < boundary.size()) return boundary[k];
    k -= boundary.size();
    return closing ? '-' : lb[k];
  }
};

// A boundary line of an open multipart that the run cut into.
std::optional<std::string> FitBoundary(const RunContext& c, char filler) {
  std::optional<std::string> found;
  const long lost = static_cast<long>(c.lost);
  const long before_size = static_cast<long>(c.before.size());
  const long line_start = static_cast<long>(c.facts.start());
  c.layout.ForEachBoundary([&](const std::string& boundary) {
    for (const bool closing : {false, true}) {
      const BoundaryLine line{c.line_break(), boundary, closing};
      const long size = line.size();
      // line[0] lies at offset `start` from the run's first byte. A line
      // that starts before the run starts at the line break before the
      // run's line (the boundary holds no '\n'), or with its CR as the last
      // byte before the run; else it starts inside the run.
      long starts[2 + 64];
      std::size_t count = 0;
      starts[count++] = line_start - static_cast<long>(line.lb.size()) - before_size;
      if (c.crlf) starts[count++] = -1;
      for (long s = 0; s < lost && count < sizeof starts / sizeof starts[0]; ++s) starts[count++] = s;
      std::sort(starts, starts + count);
      // More lost bytes than the list holds: every start inside the run.
      const long inside_end = count == sizeof starts / sizeof starts[0] ? lost : 0;
      long previous = 1 - size - 1;
      auto fits_at = [&](long start) -> bool {
        std::size_t agreeing = 0;
        bool fits = true;
        for (long j = 0; j < size && fits; ++j) {
          const long at = start + j;
          if (at >= 0 && at < lost) continue;
          ++*c.steps;
          if (at < 0) {
            const long back = -at;
            fits = back <= before_size &&
                   c.before[c.before.size() - static_cast<std::size_t>(back)] == line[j];
          } else {
            const std::size_t k = static_cast<std::size_t>(at - lost);
            fits = k < c.after.size() && c.after[k] == line[j];
          }
          agreeing += fits;
        }
        if (!fits || agreeing < 6) return false;
        std::string text(c.lost, filler);
        for (long k = 0; k < lost; ++k) {
          const long j = k - start;
          if (j >= 0 && j < size) text[static_cast<std::size_t>(k)] = line[j];
        }
        // A part's header starts right after the boundary line.
        const long end = start + size;
        if (!closing && end < lost) {
          const std::size_t rest = static_cast<std::size_t>(lost - end);
          if (std::optional<NameFit> name = FitKnownName("", rest, c.after)) {
            text.replace(static_cast<std::size_t>(end), rest, name->text);
          }
        }
        found = std::move(text);
        return true;
      };
      for (std::size_t k = 0; k < count; ++k) {
        const long start = starts[k];
        if (start == previous || start < 1 - size || start >= lost) continue;
        previous = start;
        if (fits_at(start)) return true;
      }
      for (long start = std::max(previous + 1, 0L); start < inside_end; ++start) {
        if (fits_at(start)) return true;
      }
    }
    return false;
  });
  return found;
}

// Bytes for a run inside a field's value: question marks, or inside an
// encoded word base64 that decodes to question marks (a '?' would end the
// word) and letters in a quoted-printable one.
std::string ValueFill(const RunContext& c, std::size_t lost) {
  const LineFacts& f = c.gathered();
  const std::size_t end = c.before.size();
  if (f.word != LineFacts::npos && !f.word_closed && f.word_question != LineFacts::npos &&
      end > f.word_question + 2 && c.before[f.word_question + 2] == '?') {
    const char encoding = c.before[f.word_question + 1];
    if (encoding == 'B' || encoding == 'b') {
      std::size_t phase = end - f.word_question - 3;
      std::string text;
      for (std::size_t k = 0; k < lost; ++k) text += kBase64Filler[phase++ % 4];
      return text;
    }
    return std::string(lost, 'X');
  }
  return std::string(lost, '?');
}

bool LooksLikeFieldStart(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return true;
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && colon > 0 &&
         std::all_of(line.begin(), line.begin() + static_cast<long>(colon), IsNameCharacter);
}

// Whether the line after the run, `length` bytes long, starts with a field
// name and its colon.
bool NameAndColonAhead(const RunContext& c, std::size_t length) {
  const std::size_t first = c.next(c.ahead.non_name);
  return first > 0 && first < length && c.after[first] == ':';
}

std::string HeaderLineStart(const RunContext& c, std::size_t lost, std::string_view after) {
  if (std::optional<NameFit> fit = FitKnownName("", lost, after)) return fit->text;
  // The header's blank line, then a base64 body.
  if (c.crlf && lost >= 2 && Base64LineAhead(c, after.size())) {
    return "\r\n" + std::string(kBase64Filler).substr(0, lost - 2);
  }
  const std::string& previous = c.layout.previous_line();
  if (lost >= 2 && (EndsWith(previous, ';') || EndsWith(previous, ','))) {
    // A folded line of the field before: its fold, then maybe a parameter.
    if (std::optional<NameFit> word = FitKnownWord(c.layout.field_name(), "\t", FactsOf("\t"),
                                                   lost - 1, after)) {
      return "\t" + word->text;
    }
  }
  if (lost == 4 && !after.empty() && after.front() == ':') {
    std::string_view value = after.substr(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    return FourLetterNameFor(value);
  }
  if (EndsWith(c.layout.previous_line(), ',')) return " " + std::string(lost - 1, '?');
  if (NameAndColonAhead(c, after.size())) {
    return "X-Lost-";  // an unknown name: kept, under a neutral prefix
  }
  if (lost == 4 && c.next(c.ahead.at_sign) < after.size()) return "To: ";
  return " " + std::string(lost - 1, '?');  // a folded line of the field before
}

// Letters for a run inside a name no list knows. The line keeps a colon:
// a header line without one ends the header for mail readers.
std::string NameFill(const RunContext& c, std::size_t length) {
  std::string text(c.lost, 'X');
  const std::size_t first = c.next(c.ahead.non_name);
  const bool name_goes_on = first < length && c.after[first] == ':';
  if (!name_goes_on) text.back() = ':';
  return text;
}

// The field a header line belongs to: its own name, or for a folded line
// the field it continues.
std::string_view HeaderFieldOf(const MimeLayout& layout, std::string_view line_before) {
  if (!line_before.empty() && line_before.front() != ' ' && line_before.front() != '\t') {
    return line_before.substr(0, std::min(line_before.find(':'), line_before.size()));
  }
  return layout.field_name();
}

// The same for the line before the run, from what is known of it.
std::string_view FieldOfLineBefore(const RunContext& c) {
  const std::string_view line = c.line_before();
  if (!line.empty() && line.front() != ' ' && line.front() != '\t') {
    const LineFacts& f = c.gathered();
    return line.substr(0, f.colon == LineFacts::npos ? line.size() : f.colon - c.facts.start());
  }
  return c.layout.field_name();
}

// A folded line follows the run (it starts with a tab): the run's unknown
// end held the line break, after the ';' of a parameter list.
bool StartsWithParameter(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // A parameter's name, then its '=': read no further than the name.
  const auto name_end = std::find_if(line.begin(), line.end(), [](char ch) {
    return !(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '*');
  });
  return name_end != line.begin() && name_end != line.end() && *name_end == '=';
}

void FoldBeforeContinuation(const RunContext& c, std::string* text) {
  // The line break survived, the ';' before a folded parameter did not.
  if (c.crlf && c.after.size() > 3 && c.after.compare(0, 2, "\r\n") == 0 &&
      (c.after[2] == ' ' || c.after[2] == '\t') && !text->empty() && text->back() == '?' &&
      StartsWithParameter(c.after.substr(2))) {
    text->back() = ';';
    return;
  }
  if (!c.crlf || c.after.empty() || c.after.front() != '\t') return;
  std::size_t unknown = 0;
  while (unknown < text->size() && (*text)[text->size() - 1 - unknown] == '?') ++unknown;
  if (unknown < 2) return;
  text->replace(text->size() - 2, 2, "\r\n");
  // The line after the run names a parameter: its first '=' comes before
  // any blank.
  const std::size_t next_length = c.line_after().size();
  const std::size_t first = c.next(c.ahead.equals_or_blank);
  const bool parameter = first < next_length && c.after[first] == '=';
  const std::size_t before_break = text->size() - 3;
  if (unknown >= 3 && parameter && (before_break == 0 || (*text)[before_break - 1] != ';')) {
    (*text)[before_break] = ';';
  }
}

// The line after the run is no field and no folded line: it starts the
// body, so the run held the blank line that ends the header.
void EndHeaderBeforeBody(const RunContext& c, std::string* text) {
  if (!c.crlf || text->find('\n') != std::string::npos || c.lost < 3) return;
  if (!c.after.empty() && c.after.front() == '\n') {
    std::string_view next = c.after.substr(1);
    next = next.substr(0, std::min(next.find('\n'), next.size()));
    if (next.empty() || next == "\r" || LooksLikeFieldStart(next)) return;
    text->replace(text->size() - 3, 3, "\r\n\r");
  } else if (c.lost >= 4 && Base64LineAhead(c, c.line_end())) {
    text->replace(text->size() - 4, 4, "\r\n\r\n");
  }
}

std::string InHeader(const RunContext& c) {
  const std::string_view before = c.line_before();
  const std::string_view after = c.line_after();
  if (c.crlf && EndsWith(before, '\r')) {
    return "\n" + HeaderLineStart(c, c.lost - 1, after);
  }
  if (before.empty()) return HeaderLineStart(c, c.lost, after);
  const LineFacts& facts = c.gathered();
  const LineBeforeFacts before_facts = facts.before_facts(c.before);
  std::optional<NameFit> best = FitKnownName(before, c.lost, after);
  // The run may hold the end of one line and the start of the next field.
  const std::string lb(c.line_break());
  for (std::size_t tail = 0; tail + lb.size() <= c.lost; ++tail) {
    const std::size_t head = c.lost - tail - lb.size();
    std::optional<NameFit> next = FitKnownName("", head, after);
    if (!next || (best && next->agreeing <= best->agreeing)) continue;
    if (head == 0 && next->agreeing < 8) continue;  // a whole name after the run proves little
    // The end of the line before: a word of the field's own, or filler.
    std::optional<NameFit> end =
        tail > 0 ? FitKnownWord(FieldOfLineBefore(c), before, before_facts, tail, "")
                 : std::nullopt;
    next->text = (end ? end->text : ValueFill(c, tail)) + lb + next->text;
    best = next;
  }
  const bool in_name = facts.non_name == LineFacts::npos;
  if (!in_name) {
    ParameterLine parameter;
    parameter.before = before;
    parameter.open =
        facts.parameter == LineFacts::npos ? LineFacts::npos : facts.parameter - facts.start();
    parameter.closed = facts.parameter_closed;
    parameter.after = after;
    const std::size_t quote = c.next(c.ahead.quote);
    parameter.quote = quote < after.size() ? quote : std::string_view::npos;
    if (std::optional<std::string> boundary =
            FitBoundaryParameter(parameter, c.lost, c.after, &c.ahead.dashes, c.steps)) {
      return *boundary;
    }
    std::optional<NameFit> word =
        FitKnownWord(FieldOfLineBefore(c), before, before_facts, c.lost, after);
    if (word && (!best || word->agreeing > best->agreeing)) best = word;
  }
  std::string text = best      ? best->text
                     : in_name ? NameFill(c, after.size())
                               : ValueFill(c, c.lost);
  // A name fit leaves the value's first letters unknown: MIME's words may
  // tell them. (Such a fit placed the colon, so the line before it is
  // short.)
  const std::size_t known = text.find_last_not_of('?') + 1;
  if (best && known > 0 && known < text.size() && text.find(':') != std::string::npos) {
    const std::size_t nl = text.rfind('\n', known);
    const std::string line = nl == std::string::npos ? std::string(before) + text.substr(0, known)
                                                     : text.substr(nl + 1, known - nl - 1);
    if (std::optional<NameFit> word = FitKnownWord(HeaderFieldOf(c.layout, line), line,
                                                   FactsOf(line), text.size() - known, after)) {
      text.replace(known, std::string::npos, word->text);
    }
  }
  KeepLineBreaks(c, text);
  FoldBeforeContinuation(c, &text);
  EndHeaderBeforeBody(c, &text);
  return text;
}

// The length of the line after the run's line when it is base64, found
// once for each line break.
std::optional<std::size_t> NextLineLength(const RunContext& c) {
  const std::size_t nl = c.line_end();
  if (nl >= c.after.size()) return std::nullopt;
  const std::size_t at = c.position + nl;
  if (c.ahead.next_line_of == at) return c.ahead.next_line_length;
  c.ahead.next_line_of = at;
  c.ahead.next_line_length.reset();
  std::string_view next = c.after.substr(nl + 1);
  next = next.substr(0, std::min(next.find('\n'), next.size()));
  *c.steps += next.size();
  if (EndsWith(next, '\r')) next.remove_suffix(1);
  if (!next.empty() && std::all_of(next.begin(), next.end(), IsBase64Character)) {
    c.ahead.next_line_length = next.size();
  }
  return c.ahead.next_line_length;
}

std::string InBase64(const RunContext& c) {
  const std::string_view before = c.line_before();
  const std::size_t line_base64 = c.gathered().base64;
  std::size_t phase = c.layout.base64_characters() + line_base64;
  const auto filler = [&] { return kBase64Filler[phase++ % 4]; };
  std::optional<std::size_t> width = c.layout.base64_line_length();
  if (!width) width = NextLineLength(c);
  std::string text;
  if (width) {
    // Where the line breaks fall if every line is `width` long.
    const std::string lb(c.line_break());
    const std::size_t period = *width + lb.size();
    std::size_t column = before.size();
    std::size_t line_length = column;
    for (std::size_t k = 0; k < c.lost; ++k, ++column) {
      const std::size_t at = column % period;
      if (at < *width) {
        text += filler();
        ++line_length;
      } else {
        text += lb[at - *width];
        if (at - *width + 1 == lb.size()) line_length = 0;
      }
    }
    line_length += c.line_after().size();
    if (line_length <= *width) {
      if (text.find('\n') == std::string::npos) KeepLineBreaks(c, text);
      return text;
    }
    text.clear();
    phase = c.layout.base64_characters() + line_base64;
  }
  for (std::size_t k = 0; k < c.lost; ++k) text += filler();
  KeepLineBreaks(c, text);
  return text;
}

std::string ChooseBytes(const RunContext& c) {
  const char body_filler = c.layout.in_base64_body() ? 'A' : '?';
  if (!c.layout.in_header()) {
    if (std::optional<std::string> boundary = FitBoundary(c, body_filler)) return *boundary;
  }
  if (c.layout.in_header()) return InHeader(c);
  if (c.layout.in_base64_body()) return InBase64(c);
  std::string text(c.lost, '?');
  KeepLineBreaks(c, text);
  return text;
}

// Lines of `text` from `*fed` on that are complete go to the layout;
// `*searched`: where the search for the next line break goes on (a long
// line is searched once, not once for every run in it).
void FeedLines(std::string_view text, std::size_t* fed, std::size_t* searched,
               MimeLayout* layout, std::uint64_t* steps) {
  *searched = std::max(*searched, *fed);
  *steps += text.size() - *searched;
  for (std::size_t nl = text.find('\n', *searched); nl != std::string_view::npos;
       nl = text.find('\n', *fed)) {
    layout->Feed(text.substr(*fed, nl + 1 - *fed));
    *fed = nl + 1;
  }
  *searched = text.size();
}

bool UsesCrlf(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 8192);
  std::size_t crlf = 0, lf = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] != '\n') continue;
    if (i > 0 && head[i - 1] == '\r') {
      ++crlf;
    } else {
      ++lf;
    }
  }
  return crlf >= lf;
}

// Where the unused end of the last freed block starts.
std::uint64_t SlackStart(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const std::uint64_t last_block = (bytes.size() - 1) / kFreedBlockData * kFreedBlockData;
  std::uint64_t end = bytes.size();
  while (end > last_block + kFreedPointer && bytes[end - 1] == '\0') --end;
  // A last block that holds nothing after its pointer held at most the run.
  if (end == last_block + kFreedPointer && end <= bytes.size()) {
    return last_block == 0 ? end : last_block;
  }
  return end;
}

}  // namespace

std::vector<LostRun> FreedBlockRuns(std::uint64_t size) {
  std::vector<LostRun> runs;
  for (std::uint64_t at = 0; at < size; at += kFreedBlockData) {
    runs.push_back({at, std::min(kFreedPointer, size - at)});
  }
  return runs;
}

RepairedMessage RepairLostRuns(std::string_view bytes, const std::vector<LostRun>& runs,
                               bool trim_block_slack) {
  const std::uint64_t end = trim_block_slack ? SlackStart(bytes) : bytes.size();
  const bool crlf = UsesCrlf(bytes);
  RepairedMessage out;
  out.bytes.reserve(bytes.size());
  MimeLayout layout;
  LineFacts facts;
  Ahead ahead(bytes.substr(0, end));
  std::size_t fed = 0, searched = 0;
  std::uint64_t copied = 0;
  for (const LostRun& run : runs) {
    if (run.position < copied || run.position >= end) continue;
    const std::uint64_t lost = std::min(run.length, end - run.position);
    if (lost == 0) continue;
    out.bytes.append(bytes.substr(copied, run.position - copied));
    FeedLines(out.bytes, &fed, &searched, &layout, &out.steps);
    facts.CatchUp(out.bytes, &out.steps);
    const std::size_t position = static_cast<std::size_t>(run.position + lost);
    const RunContext context{layout,   out.bytes, ahead.bytes.substr(position),
                             static_cast<std::size_t>(lost), crlf, position, facts,
                             ahead,    &out.steps};
    std::string text = ChooseBytes(context);
    out.bytes += text;
    out.changes.push_back({run.position, lost, std::move(text),
                           layout.in_header() ? "lost in a header" : "lost in a body"});
    copied = run.position + lost;
  }
  if (copied < end) out.bytes.append(bytes.substr(copied, end - copied));
  if (end < bytes.size()) {
    out.changes.push_back({end, bytes.size() - end, "", "unused end of the last block"});
  }
  out.steps += layout.steps();
  return out;
}

RepairedMessage RepairFreedBlockMessage(std::string_view bytes) {
  return RepairLostRuns(bytes, FreedBlockRuns(bytes.size()), true);
}

}  // namespace tabrix_cli
