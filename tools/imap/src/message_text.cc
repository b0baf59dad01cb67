/*
 * Reads header fields, digests and sizes out of raw message bytes, without parsing the message as
 * a whole. The header functions walk line by line, accept CRLF and bare LF, and stop at the first
 * empty line, so that text in a body is not taken for a field. The size functions count as if
 * lines ended in CRLF, which lets a local message be compared with the size a server reports.
 */
#include "layout/bytes.h"
#include "message_text.h"

#include <nettle/sha2.h>

#include "imap/delivery.h"

namespace tabrix_imap {
namespace {

// ASCII letters only, whatever the locale, as header field names are compared.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> HeaderValue(std::string_view message, std::string_view name) {
  std::size_t pos = 0;
  std::optional<std::string> value;
  while (pos < message.size()) {
    std::size_t end = message.find('\n', pos);
    // A last line without a line end runs to the end of the text; pos then passes the size and the
    // loop ends.
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (line.empty()) break;  // the end of the header
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    if (continuation) {
      // Continuation lines of other fields are passed over. For the wanted one they are joined by
      // one space, so "Message-ID:" followed by " <a@b>" gives "<a@b>" without a leading space.
      if (value) {
        const std::string_view more = Trim(line);
        if (!more.empty()) {
          if (!value->empty()) value->push_back(' ');
          value->append(more);
        }
      }
      continue;
    }
    // Only the first field of the name counts: if it is empty, a later one with a value is not
    // looked at and the result is nullopt.
    if (value) break;  // the field ended
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (SameName(Trim(line.substr(0, colon)), name))
      value = std::string(Trim(line.substr(colon + 1)));
  }
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::string Sha256Hex(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return tabrix_bytes::HexText(digest, sizeof digest);
}

std::string WithFieldOnTop(std::string_view message, std::string_view name,
                           std::string_view value) {
  const std::size_t first_end = message.find('\n');
  // A message without a line end at all gets CRLF. An LF as the very first byte has nothing before
  // it and counts as a bare LF.
  const bool crlf =
      first_end == std::string_view::npos ? true : first_end > 0 && message[first_end - 1] == '\r';
  std::string out;
  out.reserve(message.size() + name.size() + value.size() + 4);
  out.append(name).append(": ").append(value).append(crlf ? "\r\n" : "\n");
  out.append(message);
  return out;
}

namespace {

bool StartsWithField(std::string_view line, std::string_view name) {
  // The length test comes first so that the colon's index lies within the line. The colon must
  // follow the name directly.
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = line[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::uint64_t ToolFieldsSize(std::string_view header) {
  std::uint64_t size = 0;
  bool inside = false;  // in one of the tool's fields (its continuation lines too)
  for (std::size_t from = 0; from < header.size();) {
    std::size_t end = header.find('\n', from);
    end = end == std::string_view::npos ? header.size() : end + 1;
    std::string_view line = header.substr(from, end - from);
    from = end;
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) break;  // the header's end
    if (text[0] == ' ' || text[0] == '\t') {
      // The two bytes stand for CRLF whatever the line really ended in: "X-Tabrix-Recovered: yes"
      // has 23 characters and counts as 25.
      if (inside) size += text.size() + 2;
      continue;
    }
    inside = StartsWithField(text, kRecoveryFieldName) || StartsWithField(text, kDigestField);
    if (inside) size += text.size() + 2;
  }
  return size;
}

std::uint64_t CrlfSize(std::string_view bytes) {
  std::uint64_t size = bytes.size();
  // "a\nb\r\n" is 5 bytes long and gives 6, since only its first LF lacks a CR.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++size;
  return size;
}

}  // namespace tabrix_imap
