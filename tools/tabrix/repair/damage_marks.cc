#include "repair/damage_marks.h"

#include <algorithm>

#include "repair/lost_runs.h"

namespace tabrix_cli {
namespace {

using tabrix::Damage;
using tabrix::DamageCause;

constexpr std::uint64_t kRecordPadding = 3;

std::string Amount(std::uint64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " B";
  if (bytes < 10 * 1024 * 1024) return std::to_string((bytes + 512) / 1024) + " KiB";
  return std::to_string((bytes + (1 << 19)) >> 20) + " MiB";
}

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
  return mark.cause == DamageCause::kZeros || mark.cause == DamageCause::kUnreadable ||
         mark.cause == DamageCause::kBeyondEnd || mark.cause == DamageCause::kRejoined;
}

std::uint64_t LostBytes(const std::vector<Damage>& marks) {
  std::uint64_t total = 0;
  for (const Damage& m : marks) {
    if (MarksLostBytes(m)) total += m.length;
  }
  return total;
}

std::string DamageText(const std::vector<Damage>& marks) {
  const bool overwritten = std::any_of(marks.begin(), marks.end(), [](const Damage& m) {
    return m.cause == DamageCause::kOverwritten;
  });
  const std::uint64_t zeros = MarkedBytes(marks, DamageCause::kZeros);
  const std::uint64_t unreadable = MarkedBytes(marks, DamageCause::kUnreadable);
  const std::uint64_t beyond = MarkedBytes(marks, DamageCause::kBeyondEnd);
  std::string text;
  if (overwritten && zeros > 0) {
    text = "4/512 lost, zeros " + Amount(zeros);
  } else if (overwritten) {
    text = "4 B per 512 lost";
  } else if (zeros > 0) {
    text = "zeros " + Amount(zeros);
  }
  if (unreadable > 0) text += (text.empty() ? "" : ", ") + ("unreadable " + Amount(unreadable));
  if (beyond > 0) text += (text.empty() ? "" : ", ") + ("past the end " + Amount(beyond));
  const std::uint64_t rejoined = MarkedBytes(marks, DamageCause::kRejoined);
  // The lost block's zeros are in the marks (JSON); the column says what was done.
  if (rejoined > 0) text += (text.empty() ? "" : ", ") + std::string("rejoined");
  return text.empty() ? "whole" : text;
}

}  // namespace tabrix_cli
