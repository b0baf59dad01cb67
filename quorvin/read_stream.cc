#include "read_stream.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorvin {
namespace {

constexpr std::uint32_t kPieceSize = 64 * 1024;

}  // namespace

Bytes ReadWholeStream(CDataStream& stream) {
  Bytes bytes(g_byte_array_new());
  std::uint32_t position = 0;
  for (;;) {
    const std::uint32_t wanted =
        std::min(kPieceSize, std::numeric_limits<std::uint32_t>::max() - position);
    if (wanted == 0) break;
    g_byte_array_set_size(bytes.get(), position + wanted);
    int got = 0;
    const int result =
        stream.Read(position, &got, bytes->data + position, static_cast<int>(wanted));
    // Never trust the count beyond what was asked.
    const std::uint32_t kept =
        got <= 0 ? 0 : std::min(static_cast<std::uint32_t>(got), wanted);
    position += kept;
    g_byte_array_set_size(bytes.get(), position);
    if (result != 0 || kept < wanted) break;
  }
  return bytes;
}

}  // namespace quorvin
