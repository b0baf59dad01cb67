/*
 * Finds damage in a message that arrives in pieces. Feed switches between two states, inside a run
 * of zeros and outside one, and EndZeroRun stores a run that is long enough. Finish settles the
 * run still open at the end and, for a message from freed blocks, adds the overwritten bytes of
 * each block. The remaining functions sum up the marks or put them in words.
 */
#include "recovery/damage_marks.h"

#include <algorithm>
#include <cstring>

#include "recovery/lost_runs.h"

namespace tabrix_cli {
namespace {

constexpr std::uint64_t kRecordPadding = 3;

// How many of the bytes at `data` are zeros, eight at a time.
std::size_t ZerosAt(const char* data, std::size_t size) {
  std::size_t n = 0;
  // The word that stops this loop may still begin with zeros; the byte loop after it counts those
  // and the last few bytes that fill no word.
  for (std::uint64_t word = 0; n + sizeof word <= size; n += sizeof word) {
    std::memcpy(&word, data + n, sizeof word);
    if (word != 0) break;
  }
  while (n < size && data[n] == '\0') ++n;
  return n;
}

// Rounds to the nearest unit, and changes unit only from ten of the next one on: 10239 stays
// "10239 B", 15000 becomes "15 KiB".
std::string Amount(std::uint64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " B";
  if (bytes < 10 * 1024 * 1024) return std::to_string((bytes + 512) / 1024) + " KiB";
  return std::to_string((bytes + (1 << 19)) >> 20) + " MiB";
}

}  // namespace

const char* CauseName(DamageCause cause) {
  return cause == DamageCause::zeros ? "zeros" : "overwritten";
}

// Expects size_ to stand just past the run's last zero, since the length is taken from it.
void DamageScanner::EndZeroRun() {
  if (in_zeros_ && size_ - zero_start_ >= kZeroRunMinimum) {
    zeros_.push_back({zero_start_, size_ - zero_start_, DamageCause::zeros});
  }
  in_zeros_ = false;
}

void DamageScanner::Feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    if (in_zeros_) {
      const std::size_t n = ZerosAt(data + i, size - i);
      size_ += n;
      i += n;
      // Bytes left over mean that a non-zero byte ended the run. At the end of the piece the run
      // stays open, so zeros split between two calls count as one run.
      if (i < size) EndZeroRun();
    } else {
      // Text holds no zero bytes: memchr finds the next one at the speed of
      // memory.
      const void* found = std::memchr(data + i, '\0', size - i);
      const char* zero = found == nullptr ? data + size : static_cast<const char*>(found);
      const std::size_t n = static_cast<std::size_t>(zero - (data + i));
      size_ += n;
      i += n;
      if (i < size) {
        in_zeros_ = true;
        zero_start_ = size_;
      }
    }
  }
}

std::vector<DamageMark> DamageScanner::Finish() {
  // Text never ends in zero bytes: past an .mbx record's padding (at most
  // 3), zeros that end a message are a lost sector's or a cut file's.
  if (in_zeros_ && !freed_blocks_ && size_ - zero_start_ > kRecordPadding &&
      size_ - zero_start_ < kZeroRunMinimum) {
    zeros_.push_back({zero_start_, size_ - zero_start_, DamageCause::zeros});
    in_zeros_ = false;
  }
  EndZeroRun();
  std::vector<DamageMark> marks = zeros_;
  if (freed_blocks_ && size_ > 0) {
    // Start of the last block. The - 1 keeps a size that is an exact multiple from pointing at an
    // empty block past the end.
    const std::uint64_t last_block = (size_ - 1) / kFreedBlockData * kFreedBlockData;
    // Only a zero run that reaches the message's end can include the last block's unused part. If
    // it began 100 bytes before that block, a mark of 100 remains; if it began 40 before, what
    // remains is under the minimum and the mark goes.
    if (!marks.empty() && marks.back().position + marks.back().length == size_) {
      DamageMark& tail = marks.back();
      if (tail.position >= last_block) {
        marks.pop_back();
      } else if (last_block - tail.position >= kZeroRunMinimum) {
        tail.length = last_block - tail.position;  // only what lies before that block
      } else {
        marks.pop_back();
      }
    }
    for (const ByteRun& run : FreedBlockRuns(size_)) {
      marks.push_back({run.position, run.length, DamageCause::overwritten});
    }
    // Both lists are already in order, and the stable sort keeps a zero mark ahead of an
    // overwritten one at the same position. The two kinds can overlap, as a long zero run may
    // cross the start of a block.
    std::stable_sort(marks.begin(), marks.end(), [](const DamageMark& a, const DamageMark& b) {
      return a.position < b.position;
    });
  }
  return marks;
}

std::vector<DamageMark> FindDamage(const std::string& bytes, bool freed_blocks) {
  DamageScanner scanner(freed_blocks);
  scanner.Feed(bytes.data(), bytes.size());
  return scanner.Finish();
}

std::uint64_t ZeroBytes(const std::vector<DamageMark>& marks) {
  std::uint64_t total = 0;
  for (const DamageMark& m : marks) {
    if (m.cause == DamageCause::zeros) total += m.length;
  }
  return total;
}

// Overwritten bytes are given as a fixed ratio, not a sum; only zeros are added up. No marks at
// all gives "whole".
std::string DamageText(const std::vector<DamageMark>& marks) {
  const bool overwritten = std::any_of(marks.begin(), marks.end(), [](const DamageMark& m) {
    return m.cause == DamageCause::overwritten;
  });
  const std::uint64_t zeros = ZeroBytes(marks);
  if (overwritten && zeros > 0) return "4/512 lost, zeros " + Amount(zeros);
  if (overwritten) return "4 B per 512 lost";
  if (zeros > 0) return "zeros " + Amount(zeros);
  return "whole";
}

}  // namespace tabrix_cli
