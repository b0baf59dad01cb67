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

// What the message header that `text` starts with declares of its body:
// unknown where the header is not whole in `text`, or names an attached
// message (whose own parts may show anywhere) or a multipart body without
// a boundary.
Body BodyOf(std::string_view text) {
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) return Body::kUnknown;
  const std::string_view header = text.substr(0, end + 2);
  // Every line a field or a field's folded line: a header that damage
  // zeroed or overwritten in part could end anywhere, and name a part's
  // type as the message's.
  for (std::size_t line = 0; line < header.size();) {
    const std::size_t next = header.find("\r\n", line);
    const std::string_view l = header.substr(line, next - line);
    std::size_t name = 0;
    while (name < l.size() && l[name] > ' ' && l[name] < 0x7F && l[name] != ':') ++name;
    const bool folded = line != 0 && !l.empty() && (l[0] == ' ' || l[0] == '\t');
    if (!folded && (name == 0 || name == l.size() || l[name] != ':')) return Body::kUnknown;
    if (l.find('\0') != std::string_view::npos) return Body::kUnknown;
    line = next + 2;
  }
  for (std::size_t line = 0; line < header.size();) {
    if (StartsWithNoCase(header.substr(line), "content-type:")) {
      // The field with its folded lines.
      std::size_t stop = header.find("\r\n", line);
      while (stop != std::string_view::npos && stop + 2 < header.size() &&
             (header[stop + 2] == ' ' || header[stop + 2] == '\t')) {
        stop = header.find("\r\n", stop + 2);
      }
      const std::string_view field = header.substr(line, stop - line);
      if (FindNoCase(field, "message/", 0) != std::string_view::npos) return Body::kUnknown;
      if (FindNoCase(field, "multipart/", 0) == std::string_view::npos) return Body::kSingle;
      return Boundaries(field).empty() ? Body::kUnknown : Body::kMultipart;
    }
    const std::size_t next = header.find("\r\n", line);
    if (next == std::string_view::npos) break;
    line = next + 2;
  }
  return Body::kSingle;  // no Content-Type: plain text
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

}  // namespace

bool MimeAgrees(std::string_view before, std::string_view piece) {
  if (BodyOf(before) != Body::kMultipart) return true;
  const std::vector<std::string_view> own = Boundaries(before);
  const std::vector<std::string_view> declared = Boundaries(piece);
  // The piece begins inside a line that the lost block began.
  std::size_t at = piece.find('\n');
  bool foreign = false;
  while (at != std::string_view::npos && at + 1 < piece.size()) {
    const std::size_t from = at + 1;
    at = piece.find('\n', from);
    const std::string_view line =
        TrimEnd(piece.substr(from, at == std::string_view::npos ? std::string_view::npos
                                                                 : at - from));
    if (line.size() <= 2 || line[0] != '-' || line[1] != '-') continue;
    std::string_view b = line.substr(2);
    if (Holds(own, b)) return true;
    const bool closing = b.size() > 2 && b.substr(b.size() - 2) == "--";
    if (closing) b.remove_suffix(2);
    if (Holds(own, b)) return true;
    if (!LooksLikeBoundary(b) || Holds(declared, b)) continue;
    // A part opens behind its delimiter with a header; a closing delimiter
    // stands alone.
    foreign |= closing || (at != std::string_view::npos &&
                           StartsWithNoCase(piece.substr(at + 1), "content-"));
  }
  return !foreign;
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
