// The largest message size: GetSize and Read count bytes in an int, so the
// bytes of a message past 2^31 - 1 cannot be reached.
#ifndef TABRIX_SRC_MESSAGE_MESSAGE_SIZE_H_
#define TABRIX_SRC_MESSAGE_MESSAGE_SIZE_H_

#include <cstdint>

namespace tabrix {

inline constexpr std::uint64_t kMaxMessageSize = 0x7FFFFFFF;

}  // namespace tabrix

#endif  // TABRIX_SRC_MESSAGE_MESSAGE_SIZE_H_
