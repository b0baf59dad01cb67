#include "run/buffer_pool.h"

#include <utility>

namespace tabrix_cli {

ByteBuffer BufferPool::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_.empty()) return ByteBuffer();
  ByteBuffer buffer = std::move(free_.back());
  free_.pop_back();
  held_ -= buffer.capacity();
  return buffer;
}

void BufferPool::Give(ByteBuffer buffer) {
  buffer.Clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_ + buffer.capacity() > kHeld) return;
  held_ += buffer.capacity();
  free_.push_back(std::move(buffer));
}

}  // namespace tabrix_cli
