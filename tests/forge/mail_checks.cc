/*
 * Checks a message from the outside in and collects problems as text instead of stopping at the
 * first faulty part. CheckMessage looks for bare CR or LF, then CheckEntity parses the header with
 * Parse and tests the fields a message needs. CheckBody follows the content type: it calls
 * CheckEntity again for multipart parts and enclosed messages, and checks other bodies by their
 * transfer encoding. Checked belongs to one message, while Coverage is the caller's and grows over
 * many calls. DecodeWords turns encoded words into UTF-8 for the subject, and tests can call it
 * directly.
 */
#include "mail_checks.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace forge_test {
namespace {

std::string Lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which 8-bit
  // bytes would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

struct Field {
  std::string name, value;  // value unfolded, leading blank removed
};

// The fields are copies, but body is a view into the text given to Parse, so that text must
// outlive the entity.
struct Entity {
  std::vector<Field> fields;
  std::string_view body;
  // Ignores case and returns the first match, or null. The pointer refers into fields and is valid
  // only while the entity lives.
  const Field* Find(const std::string& name) const {
    for (const auto& f : fields)
      if (Lower(f.name) == Lower(name)) return &f;
    return nullptr;
  }
};

// Splits header and body; header syntax problems go to problems.
Entity Parse(std::string_view text, std::vector<std::string>& problems, const std::string& where) {
  Entity e;
  std::size_t end = text.find("\r\n\r\n");
  std::string_view head;
  // Tested before the search result is used, since a part may open with its blank line: "\r\nhi"
  // has no fields and the body "hi".
  if (text.compare(0, 2, "\r\n") == 0) {
    e.body = text.substr(2);  // a part with no header fields
    return e;
  }
  if (end == std::string_view::npos) {
    problems.push_back(where + ": no blank line after the header");
    head = text;
  } else {
    // The header keeps the CRLF of its last line, and the body starts after the blank line. In "A:
    // b\r\n\r\nhi", end is 4, the header is "A: b\r\n" and the body begins at 8.
    head = text.substr(0, end + 2);
    e.body = text.substr(end + 4);
  }
  std::size_t i = 0;
  while (i < head.size()) {
    std::size_t nl = head.find("\r\n", i);
    if (nl == std::string_view::npos) nl = head.size();
    const std::string_view line = head.substr(i, nl - i);
    i = nl + 2;
    // RFC 5322 allows 998 characters in a line, not counting the CRLF.
    if (line.size() > 998) problems.push_back(where + ": header line over 998 characters");
    if (std::any_of(line.begin(), line.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 128; }))
      problems.push_back(where + ": 8-bit byte in the header: " + std::string(line));
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (e.fields.empty()) {
        problems.push_back(where + ": header starts with a continuation line");
        continue;
      }
      // Unfolding removes just the line break; the blank that starts the continuation line stays
      // in the value.
      e.fields.back().value += std::string(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    // Without a colon the name becomes empty, so such a line is reported below along with lines
    // that begin with a colon.
    const std::string name(line.substr(0, colon == std::string_view::npos ? 0 : colon));
    // Names must be printable ASCII without blanks. Where char is signed, 8-bit bytes are negative
    // and are caught by c <= 32.
    if (colon == std::string_view::npos || name.empty() ||
        std::any_of(name.begin(), name.end(), [](char c) { return c <= 32 || c >= 127; })) {
      problems.push_back(where + ": not a header field: " + std::string(line));
      continue;
    }
    std::string value(line.substr(colon + 1));
    // Only one space goes. A second one stays in the value, and in a Date field it makes the date
    // pattern fail.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    e.fields.push_back({name, value});
  }
  return e;
}

// "type/subtype; a=b; c="d"": the lower-case type and the parameters.
std::string Params(const std::string& value,
                   std::vector<std::pair<std::string, std::string>>& params) {
  // Splits at semicolons outside quotes, so text/plain; name="a;b" gives two pieces and the
  // parameter value a;b. The quotes stay in the pieces until the value is taken out.
  std::vector<std::string> pieces;
  std::string cur;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      pieces.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Pushed even when empty, so pieces[0] exists for an empty value too.
  pieces.push_back(cur);
  auto trim = [](std::string s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    const auto b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    const std::string p = trim(pieces[k]);
    const auto eq = p.find('=');
    if (eq == std::string::npos) continue;
    std::string v = p.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    params.emplace_back(Lower(p.substr(0, eq)), v);
  }
  return Lower(trim(pieces[0]));
}

// The limit leaves out the CRLF, and a line of exactly that length passes. A last line without a
// CRLF is measured to the end of the body. At most one problem is reported per body.
void CheckLines(std::string_view body, std::size_t limit, const std::string& where,
                std::vector<std::string>& problems) {
  std::size_t i = 0;
  while (i < body.size()) {
    std::size_t nl = body.find("\r\n", i);
    if (nl == std::string_view::npos) nl = body.size();
    if (nl - i > limit) {
      problems.push_back(where + ": line over " + std::to_string(limit) + " characters");
      return;
    }
    i = nl + 2;
  }
}

void CheckBase64(std::string_view body, const std::string& where,
                 std::vector<std::string>& problems) {
  CheckLines(body, 76, where, problems);
  std::size_t chars = 0;
  for (char c : body) {
    if (c == '\r' || c == '\n') continue;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) {
      problems.push_back(where + ": not base64");
      return;
    }
    ++chars;
  }
  // Padding counts as well, so "TWE=" makes one full group of four.
  if (chars % 4) problems.push_back(where + ": base64 length not a multiple of 4");
}

void CheckQuotedPrintable(std::string_view body, const std::string& where,
                          std::vector<std::string>& problems) {
  CheckLines(body, 76, where, problems);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c >= 128) {
      problems.push_back(where + ": 8-bit byte in quoted-printable");
      return;
    }
    if (c != '=') continue;
    // An "=" at the end of a line is a soft line break. Since i is within the body, i + 1 is at
    // most its size, and compare cannot throw.
    if (body.compare(i + 1, 2, "\r\n") == 0) continue;
    // Both digits must exist: "=4" at the very end is a bad escape, "=41" is a good one.
    if (i + 2 >= body.size() || !std::isxdigit(static_cast<unsigned char>(body[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
      problems.push_back(where + ": bad escape in quoted-printable");
      return;
    }
  }
}

// Declared ahead because CheckBody and CheckEntity call each other.
void CheckEntity(std::string_view text, bool message, Coverage& cov, Checked& out,
                 const std::string& where, int depth);

void CheckBody(const Entity& e, Coverage& cov, Checked& out, const std::string& where, int depth) {
  std::vector<std::pair<std::string, std::string>> params;
  const Field* ct = e.Find("Content-Type");
  // MIME's defaults, text/plain and 7bit, apply when the fields are missing, and they count
  // towards the coverage like stated ones.
  const std::string type = ct ? Params(ct->value, params) : "text/plain";
  cov.content_types.insert(type);
  const Field* cte = e.Find("Content-Transfer-Encoding");
  const std::string enc = cte ? Lower(cte->value) : "7bit";
  cov.encodings.insert(enc);
  if (const Field* cd = e.Find("Content-Disposition")) {
    std::vector<std::pair<std::string, std::string>> dp;
    Params(cd->value, dp);
    for (const auto& [k, v] : dp) {
      // The charset stands only in the first piece of an extended value, as in UTF-8''na%20me.
      // Later pieces such as filename*1* carry none and are not tested.
      if (k == "filename*" || k == "filename*0*") {
        cov.extended_filename = true;
        if (v.compare(0, 7, "UTF-8''") != 0)
          out.problems.push_back(where + ": extended filename without charset");
      }
    }
  }
  if (type.compare(0, 10, "multipart/") == 0) {
    std::string boundary;
    for (const auto& [k, v] : params)
      if (k == "boundary") boundary = v;
    if (boundary.empty()) {
      out.problems.push_back(where + ": multipart without boundary");
      return;
    }
    // The CRLF before the dashes belongs to the delimiter, not to the part above it. The body gets
    // a CRLF put in front, so a delimiter on its first line is found as well.
    const std::string delim = "\r\n--" + boundary;
    // Delimiter lines split the body; the preamble may be empty.
    std::vector<std::size_t> at;
    std::string_view body = e.body;
    std::string padded = "\r\n" + std::string(body);
    for (std::size_t p = padded.find(delim); p != std::string::npos; p = padded.find(delim, p + 1))
      at.push_back(p);
    // Even a single part needs two delimiters, one to open it and one to close it.
    if (at.size() < 2) {
      out.problems.push_back(where + ": multipart with fewer than one part");
      return;
    }
    if (padded.compare(at.back() + delim.size(), 2, "--") != 0)
      out.problems.push_back(where + ": no closing delimiter");
    // Part k lies between delimiters k and k + 1. For boundary b and the body
    // "--b\r\n\r\nhi\r\n--b--", the delimiters are at 0 and 11 in padded, and the part is the 4
    // bytes from 7, "\r\nhi".
    for (std::size_t k = 0; k + 1 < at.size(); ++k) {
      const std::size_t from = at[k] + delim.size();
      if (padded.compare(from, 2, "\r\n") != 0) {
        out.problems.push_back(where + ": delimiter line with trailing text");
        continue;
      }
      // The part is a view into padded, which stays alive during the call. Passing false spares
      // parts the fields that only a message must have.
      CheckEntity(std::string_view(padded).substr(from + 2, at[k + 1] - from - 2), false, cov, out,
                  where + "/" + std::to_string(k + 1), depth + 1);
    }
    return;
  }
  if (type == "message/rfc822") {
    // An enclosed message needs the full set of fields, but the greater depth keeps its subject
    // and sender from replacing the outer ones.
    CheckEntity(e.body, true, cov, out, where + "/rfc822", depth + 1);
    return;
  }
  // Bodies marked 8bit or binary get no check of their own.
  if (enc == "base64")
    CheckBase64(e.body, where, out.problems);
  else if (enc == "quoted-printable")
    CheckQuotedPrintable(e.body, where, out.problems);
  else if (enc == "7bit")
    CheckLines(e.body, 998, where, out.problems);
  else if (enc != "8bit" && enc != "binary")
    out.problems.push_back(where + ": unknown transfer encoding " + enc);
}

void CheckEntity(std::string_view text, bool message, Coverage& cov, Checked& out,
                 const std::string& where, int depth) {
  const Entity e = Parse(text, out.problems, where);
  if (message) {
    static const std::regex kDate(
        R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}$)");
    // Each of these must appear exactly once, so a duplicate is reported just like a missing
    // field. A missing Subject is no problem.
    for (const char* required : {"From", "Date", "Message-ID", "MIME-Version"}) {
      int n = 0;
      for (const auto& f : e.fields) n += Lower(f.name) == Lower(required);
      if (n != 1)
        out.problems.push_back(where + ": " + required + " appears " + std::to_string(n) +
                               " times");
    }
    // A missing date was already reported by the count above. The pattern tests the form and not
    // the calendar, and it wants a numeric zone, so "GMT" fails.
    if (const Field* d = e.Find("Date"))
      if (!std::regex_match(d->value, kDate))
        out.problems.push_back(where + ": bad date " + d->value);
    // Only the outermost message fills in the subject, the sender and the header coverage.
    if (depth == 0) {
      if (!e.fields.empty()) cov.first_fields.insert(e.fields[0].name);
      int received = 0;
      for (const auto& f : e.fields) received += f.name == "Received";
      if (received > 1) cov.multiple_received = true;
      if (const Field* s = e.Find("Subject")) out.subject = DecodeWords(s->value);
      if (const Field* f = e.Find("From")) out.from = f->value;
      static const std::regex kWord(R"(=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=)");
      for (const auto& f : e.fields)
        for (std::sregex_iterator it(f.value.begin(), f.value.end(), kWord), stop; it != stop; ++it)
          cov.word_charsets.insert(Upper((*it)[1].str()));
    }
  }
  CheckBody(e, cov, out, where, depth);
}

// Gathers 6 bits per character and emits a byte once 8 are there. For "TWE=", T and W give 12 bits
// and the byte 77, "M"; E brings the 4 left over to 10 and gives 97, "a". Characters outside the
// alphabet, padding included, are skipped, and leftover bits are dropped.
std::string FromBase64(const std::string& s) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    const auto k = kAlphabet.find(c);
    if (k == std::string::npos) continue;
    acc = (acc << 6) | static_cast<unsigned>(k);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// In the Q encoding an underscore stands for a space, so "a=20b_c" becomes "a b c". An "=" with
// fewer than two characters after it is copied as it is.
std::string FromQ(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_')
      out += ' ';
    else if (s[i] == '=' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += s[i];
  }
  return out;
}

// Failure gives a marker text in angle brackets instead of an exception, so a comparison with the
// expected text shows what went wrong.
std::string ToUtf8(const std::string& charset, const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<unknown charset " + charset + ">";
  // UTF-8 needs at most 4 bytes per character, hence four times the input with a little to spare;
  // the unused rest is cut off after the conversion.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size(), out_left = out.size();
  char* o = &out[0];
  const std::size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  // A character cut off at the end of the input is an error for iconv too. Every encoded word is
  // converted by itself, so each must hold whole characters.
  if (r == static_cast<std::size_t>(-1)) return "<bad " + charset + " text>";
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string DecodeWords(const std::string& value) {
  static const std::regex kWord(R"(=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=)");
  std::string out;
  std::size_t last = 0;
  bool previous_word = false;
  for (std::sregex_iterator it(value.begin(), value.end(), kWord), stop; it != stop; ++it) {
    // For "=?UTF-8?Q?a?= =?UTF-8?Q?b?= c" the space between the words is dropped and the one
    // before c is kept, which gives "ab c". A value without encoded words comes back unchanged.
    const std::string between = value.substr(last, static_cast<std::size_t>(it->position()) - last);
    // Blanks between two encoded words are not part of the text.
    if (!(previous_word && between.find_first_not_of(" \t\r\n") == std::string::npos))
      out += between;
    const std::string text = (*it)[3].str();
    const char enc = static_cast<char>(std::toupper(static_cast<unsigned char>((*it)[2].str()[0])));
    out += ToUtf8((*it)[1].str(), enc == 'B' ? FromBase64(text) : FromQ(text));
    last = static_cast<std::size_t>(it->position() + it->length());
    previous_word = true;
  }
  return out + value.substr(last);
}

Checked CheckMessage(std::string_view text, Coverage& coverage) {
  Checked out;
  // Stops at the first bare CR or LF, since one wrong line end usually means many. The structure
  // is still checked afterwards.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out.problems.push_back("bare LF at " + std::to_string(i));
      break;
    }
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
      out.problems.push_back("bare CR at " + std::to_string(i));
      break;
    }
  }
  // "message" starts the path shown in problems; the message enclosed in the second part is
  // "message/2/rfc822".
  CheckEntity(text, true, coverage, out, "message", 0);
  return out;
}

}  // namespace forge_test
