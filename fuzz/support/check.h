// Invariant checks of the fuzz targets: a broken promise aborts, so that
// the fuzzer keeps the input and the replay fails on it.
#ifndef TABRIX_FUZZ_SUPPORT_CHECK_H_
#define TABRIX_FUZZ_SUPPORT_CHECK_H_

#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz_support

#define FUZZ_CHECK(condition)                                               \
  do {                                                                      \
    if (!(condition)) ::fuzz_support::Fail(#condition, __FILE__, __LINE__); \
  } while (0)

#endif  // TABRIX_FUZZ_SUPPORT_CHECK_H_
