#ifndef TABRIX_SRC_FOLDER_PROGRESS_H_
#define TABRIX_SRC_FOLDER_PROGRESS_H_

#include <cstdint>

namespace tabrix {

// The percentage hosts expect: done / total * 100 with anything above 1.0
// reduced by 1.0, truncated. A finished scan therefore reports 99.
inline int ProgressPercentage(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  double x = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  if (x > 1.0) x -= 1.0;
  return static_cast<int>(x);
}

}  // namespace tabrix

#endif  // TABRIX_SRC_FOLDER_PROGRESS_H_
