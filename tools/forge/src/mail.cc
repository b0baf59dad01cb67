// Generated messages: RFC 5322 headers in varied order, encoded words in
// several charsets, MIME structures of the kinds real folders hold.
#include <algorithm>
#include <string>
#include <vector>

#include "codecs.h"
#include "corpus.h"
#include "dates.h"
#include "forge/forge.h"
#include "rng.h"

namespace forge {
namespace {

// Contains NUL bytes, so every use passes sizeof kMarker as the length; C-string functions would
// stop at the first byte.
const char kMarker[] = {'\x00', '\x7F', '\x00', '\x7F'};

// make_mail picks one per message, so its Date and Received lines agree on the zone.
const int kZones[] = {0, 60, 120, -300, -240, -420, 330, 540, 600, -180, 180};

// Keeps the encoded and the decoded form side by side: the text gets `header`, while Mail reports
// `name` and `address` as the values expected from decoding it.
struct Person {
  std::string header;  // as it appears in an address field
  std::string name;    // decoded display name, UTF-8 (empty for a bare address)
  std::string address;
};

// Changes ASCII letters only, independent of the locale, and leaves the bytes of multi-byte
// characters alone.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Person MakePerson(Rng& r) {
  const std::string first = r.Pick(kFirstNames, kFirstNameCount);
  const std::string last = r.Pick(kLastNames, kLastNameCount);
  const std::string domain = r.Pick(kDomains, kDomainCount);
  Person p;
  switch (r.Below(4)) {
    case 0:
      p.address = Lower(first) + "." + Lower(last) + "@" + domain;
      break;
    case 1:
      p.address = Lower(first.substr(0, 1) + last) + "@" + domain;
      break;
    case 2:
      p.address = Lower(first) + std::to_string(r.Range(1, 99)) + "@" + domain;
      break;
    default:
      p.address = Lower(last) + "@" + domain;
      break;
  }
  // Out of ten: five plain names, two quoted "Last, First", one bare address, two encoded names.
  // In the last case the name comes from another table and has nothing to do with the address.
  const auto form = r.Below(10);
  if (form < 5) {
    p.name = first + " " + last;
    p.header = p.name + " <" + p.address + ">";
  } else if (form < 7) {
    p.name = last + ", " + first;
    // The quotes are required: an unquoted comma would separate two addresses.
    p.header = "\"" + p.name + "\" <" + p.address + ">";
  } else if (form < 8) {
    p.header = p.address;
  } else {
    const CharsetText& n = kNamesInCharsets[r.Below(kNamesInCharsetsCount)];
    const char enc = std::string(n.charset) == "ISO-8859-1" ? 'Q' : 'B';
    p.name = n.utf8;
    // The header carries the bytes in their own charset, while p.name holds the same name in
    // UTF-8.
    p.header = EncodedWords(n.charset, enc, n.bytes) + " <" + p.address + ">";
  }
  return p;
}

// Folds an unstructured value at blanks so that no line passes 78 characters.
std::string Field(const std::string& name, const std::string& value) {
  std::string out = name + ": ";
  std::size_t col = out.size();
  std::size_t i = 0;
  while (i < value.size()) {
    // Searching from i + 1 leaves the leading blank with its word, so a fold placed before the
    // word gives the continuation line the blank it must start with.
    std::size_t j = value.find(' ', i + 1);
    if (j == std::string::npos) j = value.size();
    const std::string word = value.substr(i, j - i);  // includes its leading blank
    // Never folds directly after "Name: ", which would leave a first line without a value. A
    // single word longer than the limit stays whole.
    if (col + word.size() > 78 && col > name.size() + 2 && word[0] == ' ') {
      out += "\r\n";
      col = 0;
    }
    out += word;
    // A value may bring its own line breaks; the column then counts from the last one.
    const auto nl = word.rfind('\n');
    col = nl == std::string::npos ? col + word.size() : word.size() - nl - 1;
    i = j;
  }
  return out + "\r\n";
}

std::string Sentence(Rng& r) {
  const int n = static_cast<int>(r.Range(5, 15));
  std::string s;
  for (int i = 0; i < n; ++i) {
    std::string w = r.Pick(kWords, kWordCount);
    // Relies on each word in kWords starting with a lower-case ASCII letter.
    if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    // Only the gap in the middle of the sentence can get a comma, and only there is a number drawn
    // for it.
    if (i) s += (i == n / 2 && r.Chance(1, 4)) ? ", " : " ";
    s += w;
  }
  return s + (r.Chance(1, 8) ? "?" : ".");
}

// Paragraphs of wrapped lines, about `target` bytes, CRLF line ends. `extra`
// (a phrase in the body's charset) is put into the first paragraph.
std::string Paragraphs(Rng& r, std::size_t target, const std::string& extra) {
  std::string out;
  bool first = true;
  // Adds whole paragraphs until the target is reached, so the result usually runs somewhat over. A
  // target of 0 gives an empty text, without `extra`.
  while (out.size() < target) {
    std::string para;
    const int sentences = static_cast<int>(r.Range(1, 6));
    for (int i = 0; i < sentences; ++i) {
      if (i) para += ' ';
      para += Sentence(r);
    }
    if (first && !extra.empty()) para = extra + " " + para;
    first = false;
    std::size_t col = 0, i = 0;
    while (i < para.size()) {
      std::size_t j = para.find(' ', i);
      if (j == std::string::npos) j = para.size();
      const std::size_t len = j - i;
      // Wraps at 72 bytes, counting the blank that would join the word to the line. At the start
      // of a line col is 0, so neither a blank nor an empty line is produced.
      if (col && col + 1 + len > 72) {
        out += "\r\n";
        col = 0;
      } else if (col) {
        out += ' ';
        ++col;
      }
      out.append(para, i, len);
      col += len;
      i = j + 1;
    }
    // The blank line ends the paragraph and is what Html looks for to start a new <P>.
    out += "\r\n\r\n";
  }
  return out;
}

std::string Html(const std::string& text) {
  std::string out =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n<HTML><HEAD>\r\n"
      "<META http-equiv=Content-Type content=\"text/html; charset=utf-8\">\r\n</HEAD>\r\n"
      "<BODY>\r\n<P>";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "\r\n\r\n") == 0) {
      out += "</P>\r\n<P>";
      // Together with the loop's own step this passes all four bytes of the paragraph break.
      i += 3;
    } else if (text[i] == '<') {
      out += "&lt;";
    } else if (text[i] == '&') {
      out += "&amp;";
    } else {
      out += text[i];
    }
  }
  return out + "</P>\r\n</BODY></HTML>\r\n";
}

std::string Boundary(Rng& r) {
  // The "=_" cannot occur in quoted-printable or base64 data, so an encoded body never contains
  // the boundary.
  return "----=_NextPart_000_" + r.Hex(4) + "_" + r.Hex(8) + "." + r.Hex(8);
}

// `headers` lacks the blank line that ends a header block; whoever joins the parts adds it.
struct Part {
  std::string headers;  // each line with CRLF
  std::string body;
};

std::string Multipart(const std::string& boundary, const std::vector<Part>& parts, bool preamble) {
  std::string out;
  if (preamble) out += "This is a multi-part message in MIME format.\r\n";
  for (const auto& p : parts) {
    // The CRLF in front of the dashes belongs to the delimiter, so a body need not end with a line
    // break and one it does end with is preserved.
    out += "\r\n--" + boundary + "\r\n";
    out += p.headers;
    out += "\r\n";
    out += p.body;
  }
  out += "\r\n--" + boundary + "--\r\n";
  return out;
}

Part TextPart(Rng& r, std::size_t target, bool allow_8bit) {
  Part p;
  // Of twenty: twelve us-ascii, five utf-8, three iso-8859-1. Without allow_8bit nothing is drawn
  // and the part is us-ascii. The other two are sent quoted-printable, so the output is 7-bit
  // either way.
  const auto pick = allow_8bit ? r.Below(20) : 0;
  if (pick < 12) {
    p.headers =
        "Content-Type: text/plain;\r\n\tcharset=\"us-ascii\"\r\n"
        "Content-Transfer-Encoding: 7bit\r\n";
    p.body = Paragraphs(r, target, "");
  } else if (pick < 17) {
    // Any of the phrases, in UTF-8.
    const CharsetText* t = &kCharsetTexts[r.Below(kCharsetTextCount)];
    p.headers =
        "Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n";
    p.body = QuotedPrintable(Paragraphs(r, target, t->utf8));
  } else {
    // Only phrases stored in ISO-8859-1 may be used, or the declared charset would not fit the
    // bytes. The table must have at least one.
    std::vector<const CharsetText*> latin;
    for (std::size_t i = 0; i < kCharsetTextCount; ++i)
      if (std::string(kCharsetTexts[i].charset) == "ISO-8859-1") latin.push_back(&kCharsetTexts[i]);
    const CharsetText* t = latin[r.Below(latin.size())];
    p.headers =
        "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n";
    p.body = QuotedPrintable(Paragraphs(r, target, t->bytes));
  }
  return p;
}

// Writes the same text twice, plain and as HTML, hence target / 2 for each. `top_type` may be
// null; otherwise it receives the part's headers.
Part AlternativePart(Rng& r, std::size_t target, std::string* top_type) {
  const std::string text = Paragraphs(r, target / 2, "");
  Part plain{
      "Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n",
      QuotedPrintable(text)};
  Part html;
  if (r.Chance(1, 3)) {
    html.headers =
        "Content-Type: text/html;\r\n\tcharset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: base64\r\n";
    AppendBase64Lines(html.body, Html(text));
  } else {
    html.headers =
        "Content-Type: text/html;\r\n\tcharset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n";
    html.body = QuotedPrintable(Html(text));
  }
  const std::string b = Boundary(r);
  Part p;
  p.headers = "Content-Type: multipart/alternative;\r\n\tboundary=\"" + b + "\"\r\n";
  p.body = Multipart(b, {plain, html}, false);
  if (top_type) *top_type = p.headers;
  return p;
}

bool Ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 128; });
}

Part Attachment(Rng& r, std::size_t size) {
  const AttachmentKind& k = kAttachmentKinds[r.Below(kAttachmentKindCount)];
  const std::string name = std::string(r.Pick(kFileStems, kFileStemCount)) + "." + k.extension;
  // At least magic_length bytes long, so that the copy below stays inside the buffer however small
  // `size` is.
  std::string data(std::max(size, k.magic_length), '\0');
  r.Fill(&data[0], data.size());
  // Comes after the random fill, which would otherwise overwrite the file type's leading bytes.
  std::copy(k.magic, k.magic + k.magic_length, data.begin());
  Part p;
  // A plain quoted parameter can carry an ASCII name only; others go through ExtendedParameter.
  if (Ascii(name)) {
    p.headers = std::string("Content-Type: ") + k.type + ";\r\n\tname=\"" + name + "\"\r\n" +
                "Content-Transfer-Encoding: base64\r\n" +
                "Content-Disposition: attachment;\r\n\tfilename=\"" + name + "\"\r\n";
  } else {
    p.headers = std::string("Content-Type: ") + k.type + ";\r\n " +
                ExtendedParameter("name", name) + "\r\nContent-Transfer-Encoding: base64\r\n" +
                "Content-Disposition: attachment;\r\n " + ExtendedParameter("filename", name) +
                "\r\n";
  }
  // Base64 turns 3 bytes into 4, so the part outgrows `size` by a third, plus line ends.
  AppendBase64Lines(p.body, data);
  return p;
}

// A part whose raw bytes hold the .mbx marker, as an attachment sent in
// binary transfer encoding does. Returns the marker's offset in the body.
Part MarkerPart(Rng& r, std::size_t* marker_at) {
  Part p;
  p.headers =
      "Content-Type: application/octet-stream;\r\n\tname=\"record.dat\"\r\n"
      "Content-Transfer-Encoding: binary\r\n"
      "Content-Disposition: attachment;\r\n\tfilename=\"record.dat\"\r\n";
  p.body = "RECORD " + r.Hex(8) + " ";
  *marker_at = p.body.size();
  p.body.append(kMarker, sizeof kMarker);
  p.body += " END OF RECORD\r\n";
  return p;
}

struct Headers {
  std::vector<std::string> trace;   // Return-Path / Received, in order
  std::vector<std::string> fields;  // the rest, shuffled
  std::vector<std::string> mime;    // MIME-Version is in fields; these go last
};

// The first bytes of the text have to look like a header name a recovery
// recognises; all of these do.
bool ProbeField(const std::string& f) {
  // To, Cc and the X- fields are not on the list, so after a shuffle the first field may fail this
  // test.
  static const char* const kStarts[] = {
      "From:", "Subject:", "Date:", "Message-ID:", "MIME-Version:"};
  for (const char* s : kStarts)
    if (f.compare(0, std::char_traits<char>::length(s), s) == 0) return true;
  return false;
}

std::string Received(Rng& r, const std::string& to_domain, const std::string& rcpt, std::int64_t t,
                     int zone) {
  const std::string host =
      "mx" + std::to_string(r.Range(1, 9)) + "." + std::string(r.Pick(kDomains, kDomainCount));
  const std::string ip = std::to_string(r.Range(10, 223)) + "." + std::to_string(r.Range(0, 255)) +
                         "." + std::to_string(r.Range(0, 255)) + "." +
                         std::to_string(r.Range(1, 254));
  return "Received: from " + host + " (" + host + " [" + ip + "])\r\n\tby mail." + to_domain +
         " with ESMTP id " + r.Hex(10) + "\r\n\tfor <" + rcpt + ">; " + MailDate(t, zone) + "\r\n";
}

}  // namespace

// Builds one message and, beside its text, the decoded values a reader should find in it. The
// generator depends on seed and number only, so a message can be made again without making those
// before it. The draws form one sequence: adding, removing or moving one changes everything drawn
// later in the message.
Mail make_mail(std::uint64_t seed, std::uint32_t number, SizeClass size, std::int64_t date,
               bool with_marker) {
  Rng r(seed, Stream::content, number);
  Mail m;
  const int zone = r.Pick(kZones);
  m.date = date;
  m.received = date + r.Range(5, 900);

  const Person from = MakePerson(r);
  std::vector<Person> to(static_cast<std::size_t>(r.Range(1, 3)));
  for (auto& p : to) p = MakePerson(r);
  std::vector<Person> cc;
  if (r.Chance(1, 4)) cc.push_back(MakePerson(r));
  m.from_name = from.name;
  m.from_address = from.address;
  m.to_name = to[0].name;
  m.to_address = to[0].address;

  // Subject: plain, with a reply prefix, or in encoded words.
  std::string subject_field;
  // A quarter of the subjects get "Re: "; a tenth of the others get "Fwd: ".
  const std::string prefix = r.Chance(1, 4) ? "Re: " : (r.Chance(1, 10) ? "Fwd: " : "");
  if (r.Chance(2, 5)) {
    const CharsetText& t = kCharsetTexts[r.Below(kCharsetTextCount)];
    const std::string cs = t.charset;
    // KOI8-R uses B, UTF-8 either encoding at random, and the remaining charsets Q.
    const char enc = cs == "KOI8-R" ? 'B' : (cs == "UTF-8" ? (r.Chance(1, 2) ? 'B' : 'Q') : 'Q');
    // The prefix stays outside the encoded words in the header, but the expected subject has both
    // parts in UTF-8.
    m.subject = prefix + t.utf8;
    subject_field = "Subject: " + prefix + EncodedWords(cs, enc, t.bytes) + "\r\n";
  } else {
    m.subject = prefix + r.Pick(kSubjects, kSubjectCount);
    subject_field = Field("Subject", m.subject);
  }

  const std::string domain = from.address.substr(from.address.find('@') + 1);
  m.message_id = "<" + CompactDate(date) + "." + r.Hex(8) + "@" + domain + ">";

  Headers h;
  const auto trace_kind = r.Below(20);
  // Of twenty: nine have Return-Path before the Received lines, four after them, four Received
  // lines only, and three no trace at all.
  if (trace_kind < 17) {
    const std::string rcpt = to[0].address;
    const std::string rdomain = rcpt.substr(rcpt.find('@') + 1);
    const int hops = static_cast<int>(r.Range(1, 3));
    std::int64_t t = m.received;
    // The time steps back with each hop, because the topmost Received line is the newest.
    for (int i = 0; i < hops; ++i, t -= r.Range(1, 30))
      h.trace.push_back(Received(r, rdomain, rcpt, t, zone));
    const std::string rp = "Return-Path: <" + from.address + ">\r\n";
    if (trace_kind < 9)
      h.trace.insert(h.trace.begin(), rp);
    else if (trace_kind < 13)
      h.trace.push_back(rp);
  }
  auto addresses = [](const std::vector<Person>& ps) {
    std::string s;
    for (std::size_t i = 0; i < ps.size(); ++i) s += (i ? ",\r\n\t" : "") + ps[i].header;
    return s;
  };
  h.fields.push_back("From: " + from.header + "\r\n");
  h.fields.push_back("To: " + addresses(to) + "\r\n");
  if (!cc.empty()) h.fields.push_back("Cc: " + addresses(cc) + "\r\n");
  h.fields.push_back(subject_field);
  h.fields.push_back("Date: " + MailDate(date, zone) + "\r\n");
  h.fields.push_back("Message-ID: " + m.message_id + "\r\n");
  h.fields.push_back("MIME-Version: 1.0\r\n");
  if (r.Chance(3, 4))
    h.fields.push_back(std::string("X-Mailer: ") + r.Pick(kMailers, kMailerCount) + "\r\n");
  if (r.Chance(1, 5)) h.fields.push_back("X-Priority: 3 (Normal)\r\n");
  r.Shuffle(h.fields);
  // Without trace lines one of the shuffled fields opens the text. Rotating brings the first
  // recognisable one to the front: To, Cc, Date, From becomes Date, From, To, Cc. From is in the
  // list each time, so the search finds something.
  if (h.trace.empty()) {
    const auto it = std::find_if(h.fields.begin(), h.fields.end(), ProbeField);
    std::rotate(h.fields.begin(), it, h.fields.end());
  }

  // The body, by size.
  std::string content_headers, body;
  std::size_t marker_in_body = std::string::npos;
  // multipart/mixed, built in place: attachments can be megabytes.
  auto mixed = [&](const std::vector<Part>& parts) {
    const std::string b = Boundary(r);
    content_headers = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b + "\"\r\n";
    // Only an estimate for the reservation: delimiters and line ends are allowed for roughly, and
    // a shortfall costs one reallocation.
    std::size_t total = 64 + 2 * b.size();
    for (const auto& p : parts) total += p.headers.size() + p.body.size() + b.size() + 8;
    body.reserve(total);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      body +=
          (i ? "\r\n--" : "This is a multi-part message in MIME format.\r\n\r\n--") + b + "\r\n";
      body += parts[i].headers + "\r\n";
      // Must run before the part's body is appended, as body.size() is then the offset where that
      // body starts. Attachments are base64, so only the raw marker part can match.
      if (with_marker && marker_in_body == std::string::npos) {
        const auto at = parts[i].body.find(kMarker, 0, sizeof kMarker);
        if (at != std::string::npos) marker_in_body = body.size() + at;
      }
      body += parts[i].body;
    }
    body += "\r\n--" + b + "--\r\n";
  };

  std::vector<Part> attachments;
  bool alternative = false, forward = false;
  std::size_t text_size = 0;
  switch (size) {
    case SizeClass::small:
      text_size = r.LogRange(200, 3500);
      alternative = r.Chance(3, 10);
      break;
    case SizeClass::medium: {
      text_size = r.LogRange(1000, 8000);
      // 0 to 3: alternative text alone; 4 to 7: plain text with attachments; 8 and 9: alternative
      // text, attachments and a forwarded message.
      const auto k = r.Below(10);
      alternative = k < 4 || k >= 8;
      if (k >= 4) {
        const int n = static_cast<int>(r.Range(1, 2));
        for (int i = 0; i < n; ++i) attachments.push_back(Attachment(r, r.LogRange(2000, 40000)));
      }
      forward = k >= 8;
      break;
    }
    case SizeClass::large: {
      text_size = r.LogRange(500, 6000);
      alternative = r.Chance(1, 2);
      const int n = static_cast<int>(r.Range(1, 3));
      // 64 KiB to 6 MiB before base64, shared evenly among the attachments.
      const std::uint64_t total = r.LogRange(64 << 10, 6 << 20);
      for (int i = 0; i < n; ++i) attachments.push_back(Attachment(r, total / n));
      forward = r.Chance(1, 6);
      break;
    }
  }
  Part first = alternative ? AlternativePart(r, text_size, nullptr) : TextPart(r, text_size, true);
  if (forward) {
    // The altered seed matters: with the same seed and number the inner message would repeat the
    // outer one's draws, sender included. A small message never forwards another, so the recursion
    // ends after one level. The inner date lies one hour to ten days earlier.
    Mail inner = make_mail(seed ^ 0x5A5A5A5Aull, number, SizeClass::small,
                           date - r.Range(3600, 864000), false);
    Part fwd;
    fwd.headers =
        "Content-Type: message/rfc822\r\nContent-Disposition: "
        "attachment;\r\n\tfilename=\"forwarded.eml\"\r\n";
    fwd.body = inner.text;
    // Placed first, so the forwarded message follows the text part directly.
    attachments.insert(attachments.begin(), fwd);
  }
  if (with_marker) {
    std::size_t at = 0;
    attachments.push_back(MarkerPart(r, &at));
  }
  // Small messages without a marker and medium ones with k below 4 end up here.
  if (attachments.empty()) {
    // A single part: its headers belong to the message.
    content_headers = first.headers;
    body = std::move(first.body);
  } else {
    std::vector<Part> parts;
    parts.reserve(attachments.size() + 1);
    parts.push_back(std::move(first));
    for (auto& a : attachments) parts.push_back(std::move(a));
    mixed(parts);
    // Also set when the only extra part is the marker part.
    m.has_attachment = true;
  }

  std::string text;
  text.reserve(body.size() + 4096);
  for (const auto& f : h.trace) text += f;
  for (const auto& f : h.fields) text += f;
  // The content headers follow the shuffled fields and are the last thing before the blank line
  // that ends the header block.
  text += content_headers;
  text += "\r\n";
  const std::size_t body_at = text.size();
  text += body;
  // Turns the offset within the body into one within m.text: a body starting at 900 with the
  // marker at 5000 gives 5900.
  if (marker_in_body != std::string::npos) m.markers.push_back(body_at + marker_in_body);
  m.text = std::move(text);
  return m;
}

}  // namespace forge
