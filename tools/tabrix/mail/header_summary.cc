#include "mail/header_summary.h"

#include <algorithm>
#include <cctype>

#include "mail/ascii_text.h"
#include "mail/charset_text.h"
#include "mail/declared_charset.h"
#include "mail/header_field_text.h"
#include "mail/mail_date.h"

namespace tabrix_cli {
namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = Base64Value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string DecodeQ(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += ' ';
    } else if (text[i] == '=' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 &&
               Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  const std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// The first mailbox of an address field: its display name and address.
void FirstMailbox(const std::string& value, const std::string& fallback_charset, std::string* name,
                  std::string* address) {
  bool quoted = false;
  int angle = 0;
  std::size_t end = value.size();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"' && (i == 0 || value[i - 1] != '\\')) quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>' && angle > 0) --angle;
    if (!quoted && angle == 0 && c == ',') {
      end = i;
      break;
    }
  }
  const std::string first = Trimmed(std::string_view(value).substr(0, end));
  const std::size_t open = first.rfind('<');
  const std::size_t close = first.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    *address = Trimmed(std::string_view(first).substr(open + 1, close - open - 1));
    std::string shown = Trimmed(std::string_view(first).substr(0, open));
    if (shown.size() >= 2 && shown.front() == '"' && shown.back() == '"') {
      shown = shown.substr(1, shown.size() - 2);
    }
    *name = DecodeWords(shown, fallback_charset);
    return;
  }
  // "address (comment)" or the address alone.
  const std::size_t comment = first.find('(');
  *address = Trimmed(std::string_view(first).substr(0, comment));
  name->clear();
}

}  // namespace

namespace {

// The first `needle` in `text` at or after a position, for positions that
// only grow: a value of many openings without an end is searched once.
class ForwardFind {
 public:
  ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  std::size_t From(std::size_t from) {
    if (known_ && from >= searched_ && from <= found_) return found_;
    searched_ = from;
    found_ = text_.find(needle_, from);
    known_ = true;
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  bool known_ = false;
  std::size_t searched_ = 0;
  std::size_t found_ = 0;
};

}  // namespace

namespace {

// Text outside encoded words.
std::string RawHeaderText(std::string_view bytes, const std::string& fallback_charset) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::string(bytes);
  const std::string utf8 = Utf8OrReplacement(bytes);
  // Valid UTF-8 stays so; 8-bit text in another charset is read in the one
  // the message declares.
  if (utf8 == bytes || fallback_charset.empty()) return utf8;
  return HeaderTextToUtf8(bytes, fallback_charset);
}

}  // namespace

std::string DecodeWords(std::string_view value, const std::string& fallback_charset) {
  std::string out;
  std::string raw;            // text outside encoded words, not yet decoded
  std::string pending_blank;  // blanks after an encoded word, dropped if another follows
  bool after_word = false;
  // Each search starts where the one before it did or later.
  ForwardFind charset_end(value, "?"), encoding_end(value, "?"), word_end(value, "?=");
  std::size_t i = 0;
  while (i < value.size()) {
    if (value.compare(i, 2, "=?") == 0) {
      const std::size_t q1 = charset_end.From(i + 2);
      const std::size_t q2 = q1 == std::string_view::npos ? q1 : encoding_end.From(q1 + 1);
      const std::size_t end = q2 == std::string_view::npos ? q2 : word_end.From(q2 + 1);
      if (end != std::string_view::npos && q2 == q1 + 2) {
        std::string charset(value.substr(i + 2, q1 - i - 2));
        const std::size_t star = charset.find('*');  // a language tag
        if (star != std::string::npos) charset.resize(star);
        const char encoding =
            static_cast<char>(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
        const std::string_view text = value.substr(q2 + 1, end - q2 - 1);
        const std::string bytes = encoding == 'B' ? DecodeBase64(text) : DecodeQ(text);
        if (!after_word) raw += pending_blank;
        pending_blank.clear();
        out += RawHeaderText(raw, fallback_charset);
        raw.clear();
        out += HeaderTextToUtf8(bytes, charset);
        after_word = true;
        i = end + 2;
        continue;
      }
    }
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      ++i;  // a fold's line break; its blank stays
      continue;
    }
    if (c == ' ' || c == '\t') {
      pending_blank += ' ';
    } else {
      raw += pending_blank;
      pending_blank.clear();
      raw += c;
      after_word = false;
    }
    ++i;
  }
  raw += pending_blank;
  out += RawHeaderText(raw, fallback_charset);
  return Trimmed(out);
}

std::string FirstMailboxAddress(const std::string& value) {
  std::string name, address;
  FirstMailbox(value, "", &name, &address);
  return address;
}

namespace {

bool AddressCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+/=?^_`{|}~.-").find(c) != std::string_view::npos;
}

// local@domain of plain ASCII: what every reading of an address agrees on.
bool PlainAddress(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == at) continue;
    if (i > at ? !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-')
               : !AddressCharacter(c)) {
      return false;
    }
  }
  return true;
}

// A field name (printable ASCII but the colon), maybe blanks, a colon.
bool FieldLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') ++i;
  if (i == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == ':';
}

}  // namespace

std::optional<std::string> PlainSender(std::string_view message) {
  // Up to the first From field, each line a field or a fold, the first a
  // field.
  bool first = true;
  for (std::size_t at = 0; at < message.size();) {
    std::size_t end = message.find('\n', at);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool fold = !line.empty() && (line.front() == ' ' || line.front() == '\t');
    if (line.empty() || (first && fold) || (!fold && !FieldLine(line))) return std::nullopt;
    first = false;
    if (!fold) {
      const std::string_view name = line.substr(0, line.find(':'));
      if (EqualsAsciiCaseless(name, "from")) break;
      // "From :" is a From field to some readings and not to others.
      if (name.size() > 4 && EqualsAsciiCaseless(name.substr(0, 4), "from") &&
          name.find_first_not_of(" \t", 4) == std::string_view::npos) {
        return std::nullopt;
      }
    }
    at = end + 1;
  }
  const std::optional<std::string> value = RawHeaderField(message, "From");
  if (!value) return std::nullopt;
  const std::string& v = *value;
  if (PlainAddress(v)) return v;
  if (v.empty() || v.back() != '>') return std::nullopt;
  const std::size_t open = v.rfind('<');
  if (open == std::string::npos) return std::nullopt;
  const std::string_view address = std::string_view(v).substr(open + 1, v.size() - open - 2);
  for (std::size_t i = 0; i < open; ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c < 0x20 || c == 0x7F ||
        std::string_view("<>\",;:()\\@[]").find(v[i]) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (!PlainAddress(address)) return std::nullopt;
  return std::string(address);
}

void SummariseFromHeader(std::string_view message, MessageSummary* summary) {
  const std::string charset = DeclaredCharset(message);
  bool any = false;
  // The date is the record's, by the one rule (DateOfMessage); a Date
  // field still shows the header was read.
  if (std::optional<std::string> date = RawHeaderField(message, "Date")) {
    if (ParseMailDate(*date)) any = true;
  }
  if (std::optional<std::string> from = RawHeaderField(message, "From")) {
    std::string name, address;
    FirstMailbox(*from, charset, &name, &address);
    summary->from = DecodeWords(*from, charset);
    summary->from_name = name.empty() ? std::nullopt : std::optional<std::string>(name);
    summary->from_address = address.empty() ? std::nullopt : std::optional<std::string>(address);
    any = true;
  }
  if (std::optional<std::string> subject = RawHeaderField(message, "Subject")) {
    summary->subject = DecodeWords(*subject, charset);
    any = true;
  }
  if (std::optional<std::string> id = RawHeaderField(message, "Message-ID")) {
    summary->message_id = *id;
    any = true;
  }
  if (any) summary->parsed = true;
}

std::optional<std::string> DisplayNameOf(const std::string& value,
                                         const std::string& fallback_charset) {
  std::string name, address;
  FirstMailbox(value, fallback_charset, &name, &address);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace tabrix_cli
