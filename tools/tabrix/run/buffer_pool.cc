/*
 * Keeps used buffers in one list under a mutex, with held_ moving by each buffer's capacity as it
 * enters or leaves, so Give can refuse one that would take the total past 8 MiB.
 */
#include "run/buffer_pool.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tabrix_cli {

ByteBuffer BufferPool::Take(std::size_t size) {
  // A small message does not keep a large buffer from the next large one.
  const std::size_t largest = std::max<std::size_t>(2 * size, std::size_t{64} << 10);
  std::lock_guard<std::mutex> lock(mutex_);
  // Newest first. A request for 100 KiB accepts capacities from 100 to 200 KiB.
  for (std::size_t i = free_.size(); i-- > 0;) {
    const std::size_t capacity = free_[i].capacity();
    if (capacity < size || capacity > largest) continue;
    ByteBuffer buffer = std::move(free_[i]);
    free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
    held_ -= capacity;
    return buffer;
  }
  return ByteBuffer();
}

void BufferPool::Give(ByteBuffer buffer) {
  buffer.Clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_ + buffer.capacity() > kHeld) return;
  held_ += buffer.capacity();
  free_.push_back(std::move(buffer));
}

}  // namespace tabrix_cli
