/*
 * Serialises a message's metadata into one info object: a head, a table of four-byte entries, then
 * the data those entries point to. The length and the bytes both come from the same entry list, so
 * a caller can ask for the length, allocate that much, and then build the object with its position
 * inside. Both calls need the same field values, or the object would not fit its place.
 */
#include "dbx_info.h"

#include <cstddef>
#include <vector>

#include "dates.h"
#include "dbx_format.h"

namespace forge {
namespace dbx {
namespace {

struct Entry {
  unsigned index;
  bool direct;
  std::uint32_t value;  // direct values
  std::string data;     // indirect values
};

// The folder's strings are C strings; a long one is cut so the object stays
// within the sizes the free lists track.
std::string CString(const std::string& s) { return (s.size() > 255 ? s.substr(0, 255) : s) + '\0'; }

std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  Put32(s, 0, v);
  return s;
}

std::string Le64(std::uint64_t v) {
  return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32));
}

// A value fits the entry itself when it needs at most 24 bits.
Entry Number(unsigned index, std::uint32_t v) {
  // 0xFFFFFF still fits the entry; 0x1000000 costs four more data bytes, so the object's length
  // can depend on its block position.
  if (v < (1u << 24)) return {index, true, v, {}};
  return {index, false, 0, Le32(v)};
}

std::string BaseSubject(const std::string& s) {
  // Strips prefixes until none is left: "Re: Fwd: Re: lunch" becomes "lunch". The match is exact,
  // so "re: " stays.
  std::string t = s;
  for (;;) {
    if (t.compare(0, 4, "Re: ") == 0 || t.compare(0, 4, "RE: ") == 0)
      t = t.substr(4);
    else if (t.compare(0, 5, "Fwd: ") == 0)
      t = t.substr(5);
    else
      return t;
  }
}

std::vector<Entry> Entries(const InfoFields& f) {
  const Mail& m = *f.mail;
  return {
      Number(info::kId, f.id),
      Number(info::kFlags, f.flags),
      {info::kSent, false, 0, Le64(FileTime(m.date))},
      Number(info::kFirstBlock, f.first_block),
      {info::kSubjectBase, false, 0, CString(BaseSubject(m.subject))},
      {info::kMessageId, false, 0, CString(m.message_id)},
      {info::kSubject, false, 0, CString(m.subject)},
      {info::kSenderName, false, 0, CString(m.from_name.empty() ? m.from_address : m.from_name)},
      {info::kSenderAddress, false, 0, CString(m.from_address)},
      Number(info::kLength, f.length),
      {info::kReceived, false, 0, Le64(FileTime(m.received))},
      {info::kRecipientName, false, 0, CString(m.to_name.empty() ? m.to_address : m.to_name)},
      {info::kRecipientAddress, false, 0, CString(m.to_address)}};
}

std::uint32_t Length(const std::vector<Entry>& entries) {
  // The 12 must equal sizeof(MessageInfoHead). With 13 entries and everything at its longest, 12 +
  // 52 + 1792 for strings + 16 for dates + 16 for numbers makes 1888 bytes.
  std::size_t n = 12 + 4 * entries.size();
  for (const auto& e : entries) n += e.data.size();
  n = (n + 3) & ~std::size_t{3};
  // Keeps the total different from a data block's, so the two kinds of object cannot share a
  // length.
  if (n == kBlockSize) n += 4;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::uint32_t InfoObjectLength(const InfoFields& f) { return Length(Entries(f)); }

std::string InfoObject(std::uint32_t self, const InfoFields& f) {
  const std::vector<Entry> entries = Entries(f);
  const std::uint32_t total = Length(entries);
  using dbx_layout::MessageInfoHead;
  std::string b(total, '\0');
  Put32(b, offsetof(MessageInfoHead, self), self);
  Put32(b, offsetof(MessageInfoHead, length), total - sizeof(MessageInfoHead));
  b[offsetof(MessageInfoHead, entry_count)] = static_cast<char>(entries.size());
  b[offsetof(MessageInfoHead, changes)] = 1;
  std::size_t data_at = sizeof(MessageInfoHead) + 4 * entries.size(), data_used = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    std::uint32_t word;
    if (e.direct) {
      word = dbx_layout::kInfoDirectValue | e.index | (e.value << 8);
    } else {
      // Offsets count from the end of the entry table, not from the object's start.
      word = e.index | static_cast<std::uint32_t>(data_used << 8);
      b.replace(data_at + data_used, e.data.size(), e.data);
      data_used += e.data.size();
    }
    Put32(b, sizeof(MessageInfoHead) + 4 * i, word);
  }
  return b;
}

}  // namespace dbx
}  // namespace forge
