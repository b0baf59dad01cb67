// Result codes of every quorvin operation and the guard that keeps
// exceptions inside the library.
#ifndef QUORVIN_RESULTS_H_
#define QUORVIN_RESULTS_H_

#include <cstdint>

#include "quorvin/arg.h"

namespace quorvin {

inline constexpr int kOk = 0;
// Index out of range, no field or parameter of that name, no file name, a
// pointer that this owner did not hand out.
inline constexpr int kNotFound = 1;
// A null pointer where one is needed.
inline constexpr int kBadArgument = 2;
// The input is no message, a value is not a date or address list, or memory
// ran out (the interface has no code of its own for that).
inline constexpr int kFailure = 3;

// Runs one operation's body; whatever it throws becomes kFailure.
template <typename Body>
int Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return kFailure;
  }
}

// The pointer a caller passed through an MpArg.
template <typename T>
T* ArgPointer(MpArg value) {
  return reinterpret_cast<T*>(value);
}

}  // namespace quorvin

#endif  // QUORVIN_RESULTS_H_
