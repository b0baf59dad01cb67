/*
 * Guesses a file's kind from at most its first MiB, going from the surest evidence to the weakest:
 * a signature, then block or record structures at any offset, then all zeros, then tests on text.
 * The order matters, because a later test relies on the earlier ones having failed. Opening by
 * path and opening within a directory both end in one read loop, which closes the descriptor and
 * passes the bytes to the same judgement. The remaining functions put the result into words and
 * compare it with a folder kind.
 */
#include "run/folder_sniff.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layout/bytes.h"
#include "layout/dbx_layout.h"
#include "layout/mbx_layout.h"

namespace tabrix_cli {
namespace {

constexpr std::size_t kSniffBytes = 1u << 20;

// Does no bounds check: the caller makes sure that four bytes lie at `at`.
std::uint32_t U32(std::string_view data, std::size_t at) {
  return tabrix_bytes::LoadLe32(reinterpret_cast<const unsigned char*>(data.data()) + at);
}

std::string_view Bytes(const unsigned char* bytes, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

// Data block headers of either kind, at any position (a carved copy shifts
// them all): a block in use (its area of kDataAreaSize, 1 to that many in
// use) or a freed one (the free head's lengths).
std::size_t CountDbxBlocks(std::string_view data) {
  using dbx_layout::DataBlockHeader;
  using dbx_layout::FreedHead;
  // One pair of reads per position serves both kinds of header, which works only while these
  // fields share their offsets.
  static_assert(offsetof(FreedHead, free_length) == offsetof(DataBlockHeader, area_size));
  static_assert(offsetof(FreedHead, total_length) == offsetof(DataBlockHeader, used));
  std::size_t found = 0;
  // Steps by single bytes, as no alignment can be assumed. Adding on the left keeps data shorter
  // than a header from wrapping the bound.
  for (std::size_t at = 0; at + sizeof(DataBlockHeader) <= data.size(); ++at) {
    const std::uint32_t area = U32(data, at + offsetof(DataBlockHeader, area_size));
    const std::uint32_t used = U32(data, at + offsetof(DataBlockHeader, used));
    if ((area == dbx_layout::kDataAreaSize && used >= 1 && used <= dbx_layout::kDataAreaSize) ||
        (area == dbx_layout::kFreedBlockFree && used == dbx_layout::kFreedBlockTotal)) {
      ++found;
    }
  }
  return found;
}

// Message markers followed by a record size that can hold their text.
std::size_t CountMbxRecords(std::string_view data) {
  using mbx_layout::RecordHeader;
  const std::string_view marker = Bytes(mbx_layout::kMarker, sizeof mbx_layout::kMarker);
  std::size_t found = 0;
  for (std::size_t at = data.find(marker); at != std::string_view::npos;
       at = data.find(marker, at + 1)) {
    // Later matches lie even nearer the end, so none of them can have a whole header either.
    if (at + sizeof(RecordHeader) > data.size()) break;
    const std::uint32_t record = U32(data, at + offsetof(RecordHeader, record_size));
    const std::uint32_t text = U32(data, at + offsetof(RecordHeader, text_size));
    // The first test keeps the subtractions from wrapping. The text has to fill the record up to
    // less than one alignment step of padding: with 100 bytes after the header, a text of 100
    // passes and one of 101 fails.
    if (record >= sizeof(RecordHeader) && text <= record - sizeof(RecordHeader) &&
        record - sizeof(RecordHeader) - text < mbx_layout::kRecordAlign) {
      ++found;
    }
  }
  return found;
}

// Allows one odd byte in a hundred: 1000 bytes may hold 10 control characters, not 11. Bytes from
// 0x7F up count as text, so mail in 8-bit character sets passes.
bool MostlyText(std::string_view data) {
  std::size_t odd = 0;
  for (unsigned char c : data) {
    if (c == 0 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f')) ++odd;
  }
  return odd * 100 <= data.size();
}

// The length of the field name `line` starts with, 0 when it starts with none.
std::size_t FieldNameLength(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] > 0x20 && line[i] < 0x7F && line[i] != ':') ++i;
  // A space before the colon, a missing colon and a colon in first place all give 0.
  return i < line.size() && line[i] == ':' ? i : 0;
}

bool IsMailFieldName(std::string_view name) {
  // Names here have to be lower case, since only the name from the file is folded before
  // comparing.
  static constexpr std::string_view kNames[] = {
      "from",     "to",          "cc",           "subject",      "date",
      "received", "return-path", "message-id",   "mime-version", "delivered-to",
      "reply-to", "sender",      "content-type", "x-mailer",     "in-reply-to"};
  for (std::string_view known : kNames) {
    if (name.size() != known.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))) == known[i];
    }
    if (same) return true;
  }
  return false;
}

// A message's header: field lines and their continuations up to the blank
// line (or as far as the start reaches), one of them a field mail has. A
// text of "name:value" lines (a password file, a config) is no message.
bool StartsWithMailHeader(std::string_view data) {
  bool mail_field = false;
  std::size_t at = 0;
  for (bool first = true; at < data.size(); first = false) {
    std::size_t end = data.find('\n', at);
    if (end == std::string_view::npos) break;  // a cut last line says nothing
    std::string_view line = data.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (line.empty()) break;
    // A blank at the start of the very first line continues nothing, so that line goes on to the
    // name test, which refuses it.
    if (!first && (line[0] == ' ' || line[0] == '\t')) continue;
    const std::size_t name = FieldNameLength(line);
    if (name == 0) return false;
    // One known name is enough: "root:x:0" has the form of a field, but "root" is not in the list
    // and leaves this false.
    mail_field = mail_field || IsMailFieldName(line.substr(0, name));
  }
  return mail_field;
}

}  // namespace

Looks Sniff(std::string_view start) {
  if (start.empty()) return Looks::kEmpty;
  if (start.substr(0, 4) == Bytes(dbx_layout::kSignature, 4)) return Looks::kDbx;
  if (start.substr(0, 4) == Bytes(mbx_layout::kSignature, 4)) return Looks::kMbx;
  const std::size_t blocks = CountDbxBlocks(start);
  const std::size_t records = CountMbxRecords(start);
  // Chance matches of the other kind are outvoted: 3 blocks against 1 record is a .dbx, 1 against
  // 3 an .mbx, and a tie goes to .dbx.
  if (blocks > 0 && blocks >= records) return Looks::kDbx;
  if (records > 0) return Looks::kMbx;
  // Has to come before the text test, which zero bytes fail and which would call them unknown.
  if (start.find_first_not_of('\0') == std::string_view::npos) return Looks::kZeros;
  if (!MostlyText(start)) return Looks::kUnknown;
  // Asked before the header test, which refuses such a line for the space after "From" and would
  // leave an mbox as plain text.
  if (start.substr(0, 5) == "From ") return Looks::kMbox;
  if (StartsWithMailHeader(start)) return Looks::kMessage;
  return Looks::kText;
}

namespace {

// Takes over `fd` and closes it; a negative one from a failed open is judged unknown.
Looks SniffOpen(int fd) {
  if (fd < 0) return Looks::kUnknown;
  std::vector<char> buffer(kSniffBytes);
  std::size_t have = 0;
  // pread may return less than was asked, so reading goes on until the buffer is full or a call
  // gives nothing more; a short file is judged by what arrived.
  while (have < buffer.size()) {
    const ssize_t n =
        ::pread(fd, buffer.data() + have, buffer.size() - have, static_cast<off_t>(have));
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return Sniff(std::string_view(buffer.data(), have));
}

}  // namespace

Looks SniffFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  return SniffOpen(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

Looks SniffAt(int directory, const std::string& name) {
  // O_NOFOLLOW makes the open fail when `name` itself is a symbolic link, which then comes out as
  // kUnknown.
  return SniffOpen(
      ::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
}

std::string LooksWords(Looks looks) {
  switch (looks) {
    case Looks::kDbx:
      return "a .dbx folder";
    case Looks::kMbx:
      return "an .mbx folder";
    case Looks::kMbox:
      return "a Unix mbox file (text with \"From \" lines), not a folder file";
    case Looks::kMessage:
      return "a single mail message (an .eml file), not a folder file";
    case Looks::kText:
      return "a text file, not a folder file";
    case Looks::kZeros:
      return "nothing but zero bytes";
    case Looks::kEmpty:
      return "an empty file";
    // Leaves the switch for the last return, which also catches a value outside the enumeration.
    case Looks::kUnknown:
      break;
  }
  return "random or unknown data, not a folder file";
}

// Text, zeros, empty and unknown data match neither kind.
bool IsKind(Looks looks, tabrix::FolderKind kind) {
  return (looks == Looks::kDbx && kind == tabrix::FolderKind::kDbx) ||
         (looks == Looks::kMbx && kind == tabrix::FolderKind::kMbx);
}

const char* KindExtension(tabrix::FolderKind kind) {
  return kind == tabrix::FolderKind::kDbx ? ".dbx" : ".mbx";
}

}  // namespace tabrix_cli
