#include "recovery/lost_runs.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "recovery/header_names.h"
#include "recovery/mime_layout.h"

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

// Everything a choice of bytes for one run looks at.
struct RunContext {
  const MimeLayout& layout;
  std::string_view before;  // the repaired message so far
  std::string_view after;   // the recovered bytes after the run
  std::size_t lost;
  bool crlf;

  std::string_view line_before() const {
    const std::size_t nl = before.rfind('\n');
    return nl == std::string_view::npos ? before : before.substr(nl + 1);
  }
  // After the run to the line's end, line break excluded.
  std::string_view line_after() const {
    std::string_view line = after.substr(0, std::min(after.find('\n'), after.size()));
    if (EndsWith(line, '\r')) line.remove_suffix(1);
    return line;
  }
  std::string_view line_break() const { return crlf ? "\r\n" : "\n"; }
};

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

// A boundary line of an open multipart that the run cut into.
std::optional<std::string> FitBoundary(const RunContext& c, char filler) {
  for (const std::string& boundary : c.layout.boundaries()) {
    const std::string lb(c.line_break());
    for (const std::string& line : {lb + "--" + boundary + lb, lb + "--" + boundary + "--"}) {
      const long size = static_cast<long>(line.size());
      const long lost = static_cast<long>(c.lost);
      // line[0] lies at offset `start` from the run's first byte.
      for (long start = 1 - size; start < lost; ++start) {
        std::size_t agreeing = 0;
        bool fits = true;
        for (long j = 0; j < size && fits; ++j) {
          const long at = start + j;
          if (at >= 0 && at < lost) continue;
          if (at < 0) {
            const long back = -at;
            fits = back <= static_cast<long>(c.before.size()) &&
                   c.before[c.before.size() - static_cast<std::size_t>(back)] == line[j];
          } else {
            const std::size_t k = static_cast<std::size_t>(at - lost);
            fits = k < c.after.size() && c.after[k] == line[j];
          }
          agreeing += fits;
        }
        if (!fits || agreeing < 6) continue;
        std::string text(c.lost, filler);
        for (long k = 0; k < lost; ++k) {
          const long j = k - start;
          if (j >= 0 && j < size) text[static_cast<std::size_t>(k)] = line[j];
        }
        // A part's header starts right after the boundary line.
        const long end = start + size;
        if (line.back() == '\n' && end < lost) {
          const std::size_t rest = static_cast<std::size_t>(lost - end);
          if (std::optional<NameFit> name = FitKnownName("", rest, c.after)) {
            text.replace(static_cast<std::size_t>(end), rest, name->text);
          }
        }
        return text;
      }
    }
  }
  return std::nullopt;
}

// Bytes for a run inside a field's value: question marks, or inside an
// encoded word base64 that decodes to question marks (a '?' would end the
// word) and letters in a quoted-printable one.
std::string ValueFill(std::string_view line_before, std::size_t lost) {
  const std::size_t start = line_before.rfind("=?");
  if (start != std::string_view::npos) {
    const std::string_view word = line_before.substr(start + 2);
    const std::size_t charset_end = word.find('?');
    if (word.find("?=") == std::string_view::npos && charset_end != std::string_view::npos &&
        word.size() > charset_end + 2 && word[charset_end + 2] == '?') {
      const char encoding = word[charset_end + 1];
      if (encoding == 'B' || encoding == 'b') {
        std::size_t phase = word.size() - charset_end - 3;
        std::string text;
        for (std::size_t k = 0; k < lost; ++k) text += kBase64Filler[phase++ % 4];
        return text;
      }
      return std::string(lost, 'X');
    }
  }
  return std::string(lost, '?');
}

bool LooksLikeFieldStart(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return true;
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && colon > 0 &&
         std::all_of(line.begin(), line.begin() + static_cast<long>(colon), IsNameCharacter);
}

bool LooksLikeBase64Line(std::string_view line) {
  if (EndsWith(line, '\r')) line.remove_suffix(1);
  return line.size() >= 40 && std::all_of(line.begin(), line.end(), [](char ch) {
           return IsBase64Character(ch) || ch == '=';
         });
}

std::string HeaderLineStart(const RunContext& c, std::size_t lost, std::string_view after) {
  if (std::optional<NameFit> fit = FitKnownName("", lost, after)) return fit->text;
  // The header's blank line, then a base64 body.
  if (c.crlf && lost >= 2 && LooksLikeBase64Line(after)) {
    return "\r\n" + std::string(kBase64Filler).substr(0, lost - 2);
  }
  const std::string& previous = c.layout.previous_line();
  if (lost >= 2 && (EndsWith(previous, ';') || EndsWith(previous, ','))) {
    // A folded line of the field before: its fold, then maybe a parameter.
    if (std::optional<NameFit> word = FitKnownWord(c.layout.field_name(), "\t", lost - 1, after)) {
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
  const std::size_t colon = after.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      std::all_of(after.begin(), after.begin() + static_cast<long>(colon), IsNameCharacter)) {
    return "X-Lost-";  // an unknown name: kept, under a neutral prefix
  }
  if (lost == 4 && after.find('@') != std::string_view::npos) return "To: ";
  return " " + std::string(lost - 1, '?');  // a folded line of the field before
}

// Letters for a run inside a name no list knows. The line keeps a colon:
// a header line without one ends the header for mail readers.
std::string NameFill(std::size_t lost, std::string_view after) {
  std::string text(lost, 'X');
  const std::size_t colon = after.find(':');
  const bool name_goes_on =
      colon != std::string_view::npos &&
      std::all_of(after.begin(), after.begin() + static_cast<long>(colon), IsNameCharacter);
  if (!name_goes_on) text.back() = ':';
  return text;
}

// The field a header line belongs to: its own name, or for a folded line
// the field it continues.
std::string HeaderFieldOf(const MimeLayout& layout, std::string_view line_before) {
  if (!line_before.empty() && line_before.front() != ' ' && line_before.front() != '\t') {
    return std::string(line_before.substr(0, std::min(line_before.find(':'), line_before.size())));
  }
  return layout.field_name();
}

// A folded line follows the run (it starts with a tab): the run's unknown
// end held the line break, after the ';' of a parameter list.
bool StartsWithParameter(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const std::size_t equals = line.find('=');
  return equals != std::string_view::npos && equals > 0 &&
         std::all_of(line.begin(), line.begin() + static_cast<long>(equals), [](char ch) {
           return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' ||
                  ch == '*';
         });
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
  const std::string_view next = c.line_after();
  const std::size_t equals = next.find('=');
  const std::size_t before_break = text->size() - 3;
  if (unknown >= 3 && equals != std::string_view::npos && next.find(' ') > equals &&
      (before_break == 0 || (*text)[before_break - 1] != ';')) {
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
  } else if (c.lost >= 4 && LooksLikeBase64Line(c.after.substr(0, c.after.find('\n')))) {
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
        tail > 0 ? FitKnownWord(HeaderFieldOf(c.layout, before), before, tail, "") : std::nullopt;
    next->text = (end ? end->text : ValueFill(before, tail)) + lb + next->text;
    best = next;
  }
  const bool in_name = std::all_of(before.begin(), before.end(), IsNameCharacter);
  if (!in_name) {
    if (std::optional<std::string> boundary =
            FitBoundaryParameter(before, c.lost, after, c.after)) {
      return *boundary;
    }
    std::optional<NameFit> word =
        FitKnownWord(HeaderFieldOf(c.layout, before), before, c.lost, after);
    if (word && (!best || word->agreeing > best->agreeing)) best = word;
  }
  std::string text = best      ? best->text
                     : in_name ? NameFill(c.lost, after)
                               : ValueFill(before, c.lost);
  // A name fit leaves the value's first letters unknown: MIME's words may
  // tell them.
  const std::size_t known = text.find_last_not_of('?') + 1;
  if (best && known > 0 && known < text.size() && text.find(':') != std::string::npos) {
    const std::size_t nl = text.rfind('\n', known);
    const std::string line = nl == std::string::npos ? std::string(before) + text.substr(0, known)
                                                     : text.substr(nl + 1, known - nl - 1);
    if (std::optional<NameFit> word =
            FitKnownWord(HeaderFieldOf(c.layout, line), line, text.size() - known, after)) {
      text.replace(known, std::string::npos, word->text);
    }
  }
  KeepLineBreaks(c, text);
  FoldBeforeContinuation(c, &text);
  EndHeaderBeforeBody(c, &text);
  return text;
}

std::optional<std::size_t> NextLineLength(std::string_view after) {
  const std::size_t nl = after.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view next = after.substr(nl + 1);
  next = next.substr(0, std::min(next.find('\n'), next.size()));
  if (EndsWith(next, '\r')) next.remove_suffix(1);
  if (next.empty() || !std::all_of(next.begin(), next.end(), IsBase64Character)) {
    return std::nullopt;
  }
  return next.size();
}

std::string InBase64(const RunContext& c) {
  const std::string_view before = c.line_before();
  std::size_t phase =
      c.layout.base64_characters() +
      static_cast<std::size_t>(std::count_if(before.begin(), before.end(), IsBase64Character));
  const auto filler = [&] { return kBase64Filler[phase++ % 4]; };
  std::optional<std::size_t> width = c.layout.base64_line_length();
  if (!width) width = NextLineLength(c.after);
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
    phase = c.layout.base64_characters() + static_cast<std::size_t>(std::count_if(
                                               before.begin(), before.end(), IsBase64Character));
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

// Lines of `text` from `*fed` on that are complete go to the layout.
void FeedLines(std::string_view text, std::size_t* fed, MimeLayout* layout) {
  for (std::size_t nl = text.find('\n', *fed); nl != std::string_view::npos;
       nl = text.find('\n', *fed)) {
    layout->Feed(text.substr(*fed, nl + 1 - *fed));
    *fed = nl + 1;
  }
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

std::vector<ByteRun> FreedBlockRuns(std::uint64_t size) {
  std::vector<ByteRun> runs;
  for (std::uint64_t at = 0; at < size; at += kFreedBlockData) {
    runs.push_back({at, std::min(kFreedPointer, size - at)});
  }
  return runs;
}

RepairedMessage RepairLostRuns(std::string_view bytes, const std::vector<ByteRun>& runs,
                               bool trim_block_slack) {
  const std::uint64_t end = trim_block_slack ? SlackStart(bytes) : bytes.size();
  const bool crlf = UsesCrlf(bytes);
  RepairedMessage out;
  out.bytes.reserve(bytes.size());
  MimeLayout layout;
  std::size_t fed = 0;
  std::uint64_t copied = 0;
  for (const ByteRun& run : runs) {
    if (run.position < copied || run.position >= end) continue;
    const std::uint64_t lost = std::min(run.length, end - run.position);
    if (lost == 0) continue;
    out.bytes.append(bytes.substr(copied, run.position - copied));
    FeedLines(out.bytes, &fed, &layout);
    const RunContext context{layout, out.bytes,
                             bytes.substr(run.position + lost, end - run.position - lost),
                             static_cast<std::size_t>(lost), crlf};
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
  return out;
}

RepairedMessage RepairFreedBlockMessage(std::string_view bytes) {
  return RepairLostRuns(bytes, FreedBlockRuns(bytes.size()), true);
}

}  // namespace tabrix_cli
