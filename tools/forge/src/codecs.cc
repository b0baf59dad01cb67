/*
 * Turns raw bytes into the text forms that mail can carry in bodies, header values and parameters.
 * Base64Chunk and the character tests do the groundwork: a byte either goes into a base64 group,
 * stands as it is, or becomes two hex digits behind a mark. The header encoders take one character
 * at a time and start a new word or piece before a limit would be passed. No state outlives a
 * call.
 */
#include "codecs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace forge {
namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789ABCDEF";

// n must be 1 to 3, as in[0] is read in any case; four characters are written each time. Missing
// bytes count as zero bits and their places become '='. For the single byte 0x41, v is 0x410000,
// the first two groups are both 16, and the result is "QQ==".
void Base64Chunk(char* out, const unsigned char* in, std::size_t n) {
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (n > 1 ? std::uint32_t{in[1]} << 8 : 0) |
                          (n > 2 ? std::uint32_t{in[2]} : 0);
  out[0] = kBase64[(v >> 18) & 63];
  out[1] = kBase64[(v >> 12) & 63];
  out[2] = n > 1 ? kBase64[(v >> 6) & 63] : '=';
  out[3] = n > 2 ? kBase64[v & 63] : '=';
}

// Bytes of one UTF-8 character starting with lead byte c (1 for other bytes).
std::size_t Utf8Length(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// Leaves out '=', '?' and '_', which have a meaning of their own inside a Q-encoded word and so
// must be written as hex.
bool QSafe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '*' || c == '+' || c == '-' || c == '/';
}

// Leaves out '%', '*' and the single quote, which the extended notation uses as its own marks.
bool AttrChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == '!' || c == '~';
}

}  // namespace

void AppendBase64Lines(std::string& out, std::string_view data) {
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const std::size_t chars = (n + 2) / 3 * 4;
  const std::size_t start = out.size();
  // Makes room for the characters plus a CRLF for each started line, so the loops can write
  // through a raw pointer. For 58 bytes that is 80 characters on 2 lines, 84 in all. Empty data
  // adds nothing, not even a line break. data must not view out itself, because growing may move
  // the buffer.
  out.resize(start + chars + (chars + 75) / 76 * 2);
  char* o = &out[start];
  std::size_t i = 0, col = 0;
  // 57 input bytes make one full line of 76 characters.
  while (n - i >= 57) {
    for (int k = 0; k < 19; ++k, i += 3, o += 4) Base64Chunk(o, in + i, 3);
    *o++ = '\r';
    *o++ = '\n';
  }
  // At most 56 bytes are left, which make 19 groups or 76 characters, so the tail never needs a
  // second line.
  while (i < n) {
    const std::size_t take = n - i < 3 ? n - i : 3;
    Base64Chunk(o, in + i, take);
    o += 4;
    i += take;
    col += 4;
  }
  if (col) {
    *o++ = '\r';
    *o++ = '\n';
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string Base64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  for (std::size_t i = 0; i < data.size(); i += 3) {
    char buf[4];
    Base64Chunk(buf, in + i, data.size() - i < 3 ? data.size() - i : 3);
    out.append(buf, 4);
  }
  return out;
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t col = 0;
  auto emit = [&](std::string_view piece) {
    // Stopping at 75 leaves a column for the '=' of the soft break. A =XX escape arrives as one
    // piece, so it is never split.
    if (col + piece.size() > 75) {
      out += "=\r\n";
      col = 0;
    }
    out += piece;
    col += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Only CR followed by LF is a line break; a lone CR or LF falls to the last branch and becomes
    // =0D or =0A.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // A blank or tab before a line break must be encoded.
      if (!out.empty() && (out.back() == ' ' || out.back() == '\t') && col > 0) {
        // The blank is already in the output, so it is taken back and written anew as =20 or =09.
        // If it stood in column 75, col drops to 74, and 74 + 3 is over the limit, so the escape
        // moves to a line of its own.
        const char last = out.back();
        out.pop_back();
        --col;
        const char enc[3] = {'=', kHex[static_cast<unsigned char>(last) >> 4],
                             kHex[static_cast<unsigned char>(last) & 15]};
        emit(std::string_view(enc, 3));
      }
      out += "\r\n";
      col = 0;
      ++i;
    } else if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') {
      const char ch = static_cast<char>(c);
      emit(std::string_view(&ch, 1));
    } else {
      const char enc[3] = {'=', kHex[c >> 4], kHex[c & 15]};
      emit(std::string_view(enc, 3));
    }
  }
  return out;
}

std::string EncodedWords(std::string_view charset, char encoding, std::string_view bytes) {
  const bool utf8 = charset == "UTF-8" || charset == "utf-8";
  // For UTF-8 with B the prefix has 10 characters, which leaves room for 63; base64 comes in
  // fours, so 60 characters, or 45 bytes, fit.
  const std::string prefix = "=?" + std::string(charset) + "?" + encoding + "?";
  // An encoded word may be 75 characters at most.
  const std::size_t room = 75 - prefix.size() - 2;
  std::string out, word;
  // Decoders drop the white space between neighbouring encoded words, so the fold does not show in
  // the decoded value.
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += "\r\n ";
    out += prefix + word + "?=";
    word.clear();
  };
  std::size_t i = 0;
  std::string pending;  // bytes of the current word, for B
  while (i < bytes.size()) {
    // Takes a whole UTF-8 character so that no word ends inside one, capped at the bytes left in
    // case the last one is cut short.
    const std::size_t len =
        utf8 ? std::min(Utf8Length(static_cast<unsigned char>(bytes[i])), bytes.size() - i) : 1;
    const std::string_view ch = bytes.substr(i, len);
    if (encoding == 'B') {
      // Each character is tried on before it is kept. A full word is encoded by itself, with its
      // own padding, so it can be decoded without its neighbours.
      const std::string trial = Base64(std::string(pending) + std::string(ch));
      if (trial.size() > room && !pending.empty()) {
        word = Base64(pending);
        flush();
        pending.clear();
      }
      pending += ch;
      i += len;
      continue;
    }
    std::string enc;
    for (char b : ch) {
      const auto c = static_cast<unsigned char>(b);
      if (c == ' ') {
        enc += '_';
      } else if (QSafe(c)) {
        enc += static_cast<char>(c);
      } else {
        enc += '=';
        enc += kHex[c >> 4];
        enc += kHex[c & 15];
      }
    }
    if (word.size() + enc.size() > room) flush();
    word += enc;
    i += len;
  }
  // B holds its last word in pending, Q in word; for empty input both are empty and so is the
  // result.
  if (encoding == 'B' && !pending.empty()) word = Base64(pending);
  flush();
  return out;
}

std::string ExtendedParameter(std::string_view name, std::string_view utf8_value) {
  std::size_t i = 0;
  std::vector<std::string> pieces;
  std::string piece;
  while (i < utf8_value.size()) {
    const std::size_t len =
        std::min(Utf8Length(static_cast<unsigned char>(utf8_value[i])), utf8_value.size() - i);
    std::string enc;
    for (std::size_t k = 0; k < len; ++k) {
      const auto c = static_cast<unsigned char>(utf8_value[i + k]);
      if (AttrChar(c)) {
        enc += static_cast<char>(c);
      } else {
        enc += '%';
        enc += kHex[c >> 4];
        enc += kHex[c & 15];
      }
    }
    // Keep each continuation line within 78 characters.
    if (piece.size() + enc.size() > 40) {
      pieces.push_back(piece);
      piece.clear();
    }
    piece += enc;
    i += len;
  }
  // Pushed even when empty, so an empty value still yields one piece and the short form
  // name*=UTF-8''.
  pieces.push_back(piece);
  if (pieces.size() == 1) return std::string(name) + "*=UTF-8''" + pieces[0];
  std::string out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k) out += ";\r\n ";
    out += std::string(name) + "*" + std::to_string(k) + "*=";
    // The charset stands in the first piece only, while the '*' before '=' marks every piece as
    // percent-encoded.
    if (k == 0) out += "UTF-8''";
    out += pieces[k];
  }
  return out;
}

}  // namespace forge
