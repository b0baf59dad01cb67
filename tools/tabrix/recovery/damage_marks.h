// What came back damaged in a message: runs of zero bytes long enough to be
// a lost sector's stand-in rather than text, and the runs that a deleted
// message's freed blocks lost. Each as (position, length, cause), and the
// short words of the DAMAGE column.
#ifndef TABRIX_TOOLS_TABRIX_RECOVERY_DAMAGE_MARKS_H_
#define TABRIX_TOOLS_TABRIX_RECOVERY_DAMAGE_MARKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tabrix_cli {

// Mail text holds no zero bytes, and binary parts travel encoded; a run
// this long is what an unreadable or zeroed sector left.
constexpr std::uint64_t kZeroRunMinimum = 64;

enum class DamageCause { zeros, overwritten };

struct DamageMark {
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  DamageCause cause = DamageCause::zeros;
};

const char* CauseName(DamageCause cause);  // "zeros", "overwritten"

// Finds the marks over a message fed in pieces of any size.
class DamageScanner {
 public:
  // `freed_blocks`: the message came from freed blocks (a deleted message).
  explicit DamageScanner(bool freed_blocks) : freed_blocks_(freed_blocks) {}

  void Feed(const char* data, std::size_t size);
  // The marks in position order. Zeros that end a message count from 4
  // bytes on (an .mbx record's padding is up to 3); for a deleted message
  // the zeros that end it inside its last block are that block's unused
  // end, not damage.
  std::vector<DamageMark> Finish();

 private:
  void EndZeroRun();

  bool freed_blocks_;
  std::uint64_t size_ = 0;
  std::uint64_t zero_start_ = 0;
  bool in_zeros_ = false;
  std::vector<DamageMark> zeros_;
};

std::vector<DamageMark> FindDamage(const std::string& bytes, bool freed_blocks);

// Bytes that the zero marks cover.
std::uint64_t ZeroBytes(const std::vector<DamageMark>& marks);

// "whole", "zeros 444 B", "4 B per 512 lost", "4/512 lost, zeros 2 KiB": short
// enough for a column.
std::string DamageText(const std::vector<DamageMark>& marks);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RECOVERY_DAMAGE_MARKS_H_
