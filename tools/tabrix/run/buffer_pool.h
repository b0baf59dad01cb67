// Message buffers handed back once their message has gone out, for the
// next message to be read into: memory the system has mapped already, so
// a run of many messages is not slowed by the pages of each new one.
#ifndef TABRIX_TOOLS_TABRIX_RUN_BUFFER_POOL_H_
#define TABRIX_TOOLS_TABRIX_RUN_BUFFER_POOL_H_

#include <cstddef>
#include <mutex>
#include <vector>

#include "host/message_bytes.h"

namespace tabrix_cli {

class BufferPool {
 public:
  // A buffer given back earlier that holds `size` bytes without being much
  // larger, else a new one.
  ByteBuffer Take(std::size_t size);
  // Keeps `buffer` for later, as long as the pool holds no more than a few
  // MiB; else it is freed.
  void Give(ByteBuffer buffer);

 private:
  static constexpr std::size_t kHeld = std::size_t{8} << 20;
  std::mutex mutex_;
  std::vector<ByteBuffer> free_;
  std::size_t held_ = 0;  // capacity of the buffers in free_
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_BUFFER_POOL_H_
