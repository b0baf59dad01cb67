/*
 * Adjusts the library's damage marks to what mail text can hold, then sums them and puts them into
 * words. ReadDamage comes first, since it trims, drops or adds zero marks and sorts the list; the
 * other functions take the marks as given. DamageText builds on DamagePhrases and relies on the
 * order of its phrases.
 */
#include "repair/damage_marks.h"

#include <algorithm>

#include "repair/lost_runs.h"

namespace tabrix_cli {
namespace {

using tabrix::Damage;
using tabrix::DamageCause;

constexpr std::uint64_t kRecordPadding = 3;

std::string Amount(std::uint64_t bytes) {
  // Each larger unit starts at 10, so rounding to the nearest whole unit is off by 5% at most:
  // 10239 stays "10239 B", 10752 becomes "11 KiB".
  if (bytes < 10 * 1024) return std::to_string(bytes) + " B";
  if (bytes < 10 * 1024 * 1024) return std::to_string((bytes + 512) / 1024) + " KiB";
  return std::to_string((bytes + (1 << 19)) >> 20) + " MiB";
}

// True when a mark overlaps [from, to) at all, even by one byte. Marks of length 0 never count.
bool Covers(const std::vector<Damage>& marks, std::uint64_t from, std::uint64_t to) {
  return std::any_of(marks.begin(), marks.end(), [&](const Damage& m) {
    return m.length > 0 && m.position < to && from < m.position + m.length;
  });
}

// Zeros first where marks start together: the order the report has
// always had.
int Rank(DamageCause cause) { return cause == DamageCause::kZeros ? 0 : 1; }

}  // namespace

std::vector<Damage> ReadDamage(std::vector<Damage> marks, std::string_view bytes,
                               bool freed_blocks) {
  const std::uint64_t size = bytes.size();
  std::uint64_t trailing = 0;
  while (trailing < size && bytes[size - 1 - trailing] == '\0') ++trailing;
  if (freed_blocks && size > 0) {
    // The zeros that end a deleted message inside its last block are the
    // block's unused end: only what lies before that block is damage.
    const std::uint64_t last_block = (size - 1) / kFreedBlockData * kFreedBlockData;
    const auto tail = std::find_if(marks.begin(), marks.end(), [&](const Damage& m) {
      return m.cause == DamageCause::kZeros && m.position + m.length == size;
    });
    if (tail != marks.end()) {
      // A run that starts 100 bytes before the last block is cut to those 100. With 63 bytes
      // before it, too few for a zero run, the mark goes entirely.
      if (tail->position < last_block && last_block - tail->position >= kZeroRunMinimum) {
        tail->length = last_block - tail->position;
      } else {
        marks.erase(tail);
      }
    }
  } else if (trailing > kRecordPadding && trailing < kZeroRunMinimum &&
             !Covers(marks, size - trailing, size)) {
    // Text never ends in zero bytes: past an .mbx record's padding (at
    // most 3), zeros that end a message are a lost sector's or a cut file's.
    marks.push_back({size - trailing, trailing, DamageCause::kZeros, false});
  }
  // Stable, so marks with the same position and rank keep the order they came in.
  std::stable_sort(marks.begin(), marks.end(), [](const Damage& a, const Damage& b) {
    if (a.position != b.position) return a.position < b.position;
    return Rank(a.cause) < Rank(b.cause);
  });
  return marks;
}

std::uint64_t MarkedBytes(const std::vector<Damage>& marks, DamageCause cause) {
  std::uint64_t total = 0;
  for (const Damage& m : marks) {
    if (m.cause == cause) total += m.length;
  }
  return total;
}

bool MarksLostBytes(const Damage& mark) {
  // Overwritten and cut marks are not in this list, so LostBytes leaves their lengths out.
  return mark.cause == DamageCause::kZeros || mark.cause == DamageCause::kUnreadable ||
         mark.cause == DamageCause::kBeyondEnd || mark.cause == DamageCause::kRejoined ||
         mark.cause == DamageCause::kUnproven;
}

std::uint64_t LostBytes(const std::vector<Damage>& marks) {
  std::uint64_t total = 0;
  for (const Damage& m : marks) {
    if (MarksLostBytes(m)) total += m.length;
  }
  return total;
}

std::vector<std::string> DamagePhrases(const std::vector<Damage>& marks, bool unclosed_mime) {
  std::vector<std::string> phrases;
  const auto amount = [&](DamageCause cause, const char* words) {
    if (const std::uint64_t bytes = MarkedBytes(marks, cause); bytes > 0) {
      phrases.push_back(words + Amount(bytes));
    }
  };
  // Zeros must stay first: DamageText takes the first phrase as the zeros phrase when zero marks
  // cover any bytes.
  amount(DamageCause::kZeros, "zeros ");
  amount(DamageCause::kUnreadable, "unreadable ");
  amount(DamageCause::kBeyondEnd, "past the end ");
  amount(DamageCause::kUnproven, "unproven ");
  if (std::any_of(marks.begin(), marks.end(),
                  [](const Damage& m) { return m.cause == DamageCause::kRejoined; })) {
    // A join that only its position supports is likely, not proven: the
    // reader is told which.
    bool likely = false;
    std::uint32_t proof = 0;
    for (const Damage& m : marks) {
      if (m.cause != DamageCause::kRejoined) continue;
      // With the position bit cleared, nothing left means no other evidence. One such join makes
      // the whole phrase "likely", even if others have proof.
      const std::uint32_t beyond = m.evidence & ~std::uint32_t{tabrix::kByPosition};
      likely |= beyond == 0;
      proof |= beyond;
    }
    phrases.push_back("rejoined (" + Amount(MarkedBytes(marks, DamageCause::kRejoined)) + " lost, " +
                      (likely ? std::string("likely: by position only)")
                              : "proven by " + tabrix::EvidenceText(proof) + ")"));
  }
  // A cut is told by the mark's presence, not its length, so it does not go through amount().
  if (std::any_of(marks.begin(), marks.end(),
                  [](const Damage& m) { return m.cause == DamageCause::kCut; })) {
    phrases.push_back("cut");
    if (unclosed_mime) phrases.push_back("no closing MIME boundary");
  }
  return phrases;
}

std::string DamageText(const std::vector<Damage>& marks, bool unclosed_mime) {
  const bool overwritten = std::any_of(marks.begin(), marks.end(), [](const Damage& m) {
    return m.cause == DamageCause::kOverwritten;
  });
  const std::vector<std::string> phrases = DamagePhrases(marks, unclosed_mime);
  std::string text;
  std::size_t next = 0;
  if (overwritten && MarkedBytes(marks, DamageCause::kZeros) > 0) {
    // "4/512 lost, zeros 2 KiB": the two short enough for one column.
    text = "4/512 lost, " + phrases[next++];
  } else if (overwritten) {
    text = "4 B per 512 lost";
  }
  for (; next < phrases.size(); ++next) text += (text.empty() ? "" : ", ") + phrases[next];
  return text.empty() ? "whole" : text;
}

}  // namespace tabrix_cli
