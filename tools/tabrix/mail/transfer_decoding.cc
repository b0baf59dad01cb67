#include "mail/transfer_decoding.h"

#include <cstdint>

#include "mail/ascii_text.h"

namespace tabrix_cli {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A base64 letter's six bits; -1 for every other byte, which is skipped.
int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

DecodedBody Base64(std::string_view body) {
  DecodedBody out;
  out.bytes.reserve(body.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int letters = 0;  // of the quartet under way
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c == '=') {
      // The end of the stream, whatever follows: two or three letters of
      // the quartet before it still give one or two bytes; fewer, none.
      if (letters >= 2) out.bytes += static_cast<char>(bits >> (letters * 6 - 8));
      if (letters == 3) out.bytes += static_cast<char>(bits >> 2);
      for (std::size_t k = i + 1; k < body.size(); ++k) {
        if (Sextet(static_cast<unsigned char>(body[k])) >= 0) {
          out.ended_at = i;
          break;
        }
      }
      return out;
    }
    const int sextet = Sextet(c);
    if (sextet < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(sextet);
    if (++letters == 4) {
      out.bytes += static_cast<char>(bits >> 16);
      out.bytes += static_cast<char>(bits >> 8);
      out.bytes += static_cast<char>(bits);
      bits = 0;
      letters = 0;
    }
  }
  // A quartet left unfinished at the end gives nothing.
  return out;
}

DecodedBody QuotedPrintable(std::string_view body) {
  DecodedBody out;
  out.bytes.reserve(body.size());
  const std::size_t n = body.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = body[i];
    if (c != '=') {
      out.bytes += c;
      continue;
    }
    // '=' and what follows it; at the body's end an unfinished escape
    // ("=", "=x") gives nothing.
    if (i + 1 >= n) break;
    const char first = body[i + 1];
    if (first == '\n') {  // a soft line break
      i += 1;
      continue;
    }
    if (i + 2 >= n) break;
    const char second = body[i + 2];
    const int high = HexDigit(static_cast<unsigned char>(first));
    const int low = HexDigit(static_cast<unsigned char>(second));
    if (high >= 0 && low >= 0) {
      out.bytes += static_cast<char>(high << 4 | low);
    } else if (!(first == '\r' && second == '\n')) {
      out.bytes.append(body.substr(i, 3));  // no escape: the three bytes as they are
    }
    i += 2;
  }
  return out;
}

}  // namespace

TransferEncoding TransferEncodingOf(std::string_view value) {
  std::size_t at = 0;
  while (at < value.size() && Blank(value[at])) ++at;
  value.remove_prefix(at);
  const auto is = [&](std::string_view name) {
    return value.size() >= name.size() && EqualsAsciiCaseless(value.substr(0, name.size()), name) &&
           (value.size() == name.size() || Blank(value[name.size()]));
  };
  if (is("base64")) return TransferEncoding::kBase64;
  if (is("quoted-printable")) return TransferEncoding::kQuotedPrintable;
  if (is("uuencode") || is("x-uuencode") || is("x-uue")) return TransferEncoding::kUuencode;
  return TransferEncoding::kAsItIs;
}

DecodedBody DecodeTransfer(TransferEncoding encoding, std::string_view body, bool closed) {
  if (closed && !body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (closed && !body.empty() && body.back() == '\r') body.remove_suffix(1);
  switch (encoding) {
    case TransferEncoding::kBase64:
      return Base64(body);
    case TransferEncoding::kQuotedPrintable:
      return QuotedPrintable(body);
    case TransferEncoding::kUuencode: {
      DecodedBody out;
      out.bytes.assign(body);
      out.decoded = false;
      return out;
    }
    case TransferEncoding::kAsItIs:
      break;
  }
  DecodedBody out;
  out.bytes.assign(body);
  return out;
}

}  // namespace tabrix_cli
