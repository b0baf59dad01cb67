// The word every quorvin slot takes for names, indexes, buffers and
// out-pointers. Word-sized, so that a pointer passed through one survives.
#ifndef QUORVIN_ARG_H_
#define QUORVIN_ARG_H_

#include <cstdint>

using MpArg = std::uintptr_t;

namespace quorvin {

// A pointer as the word a slot takes.
template <typename T>
MpArg Arg(T* pointer) {
  return reinterpret_cast<MpArg>(pointer);
}

}  // namespace quorvin

#endif  // QUORVIN_ARG_H_
