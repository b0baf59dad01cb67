// What the library reports for a message's bytes alone, for tests of what
// the tool makes of its report.
#ifndef TABRIX_TESTS_TOOL_LIBRARY_MARKS_H_
#define TABRIX_TESTS_TOOL_LIBRARY_MARKS_H_

#include <algorithm>
#include <string>
#include <vector>

#include "repair/damage_marks.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

// The marks the library gives for `bytes`: every run of 64 zero bytes or
// more, and for a message of freed blocks the first 4 bytes of every 512
// and the unknown length of the last block.
inline std::vector<tabrix::Damage> LibraryMarks(const std::string& bytes, bool freed) {
  std::vector<tabrix::Damage> marks;
  if (freed) {
    for (std::size_t at = 0; at < bytes.size(); at += 512) {
      marks.push_back({at, 4, tabrix::DamageCause::kOverwritten, true});
    }
    const std::uint64_t tail = std::min<std::uint64_t>(511, bytes.size());
    if (tail != 0)
      marks.push_back({bytes.size() - tail, tail, tabrix::DamageCause::kUnknownLength, false});
  }
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] != '\0') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < bytes.size() && bytes[end] == '\0') ++end;
    if (end - i >= kZeroRunMinimum)
      marks.push_back({i, end - i, tabrix::DamageCause::kZeros, false});
    i = end;
  }
  std::stable_sort(
      marks.begin(), marks.end(),
      [](const tabrix::Damage& a, const tabrix::Damage& b) { return a.position < b.position; });
  return marks;
}

}  // namespace tabrix_cli

#endif  // TABRIX_TESTS_TOOL_LIBRARY_MARKS_H_
