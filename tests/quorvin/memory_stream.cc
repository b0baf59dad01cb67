#include "memory_stream.h"

#include <algorithm>
#include <cstring>

namespace quorvin_test {

int MemoryStream::Read(std::uint32_t position, int* bytes_read, void* buffer, int size) {
  requests.emplace_back(position, size);
  *bytes_read = 0;
  if (position >= bytes_.size() || size < 0) return -1;
  std::size_t end = std::min<std::size_t>(bytes_.size(), position + std::size_t(size));
  const bool fails = fail_at && *fail_at < end;
  if (fails) end = std::max<std::size_t>(*fail_at, position);
  std::memcpy(buffer, bytes_.data() + position, end - position);
  *bytes_read = static_cast<int>(end - position) + count_error;
  return fails ? -1 : 0;
}

}  // namespace quorvin_test
