// A slot allocator for the scan's block index: many small nodes share
// 4 KiB chunks instead of one heap allocation each, and the whole index goes
// back to the heap in one sweep.
#ifndef TABRIX_SRC_DBX_NODE_POOL_H_
#define TABRIX_SRC_DBX_NODE_POOL_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <vector>

namespace tabrix {

// Thrown when the heap refuses a chunk.
class PoolExhausted : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

struct PoolChunk {
  unsigned char* block = nullptr;
  std::vector<unsigned char> in_use;  // 0 free, 1 handed out
  // Every slot below this one is handed out: the search for a free slot
  // starts here and finds the same slot a search from 0 would.
  std::uint32_t first_maybe_free = 0;
};

struct PoolSizeClass {
  std::uint32_t slot_size = 0;
  std::uint32_t slots_per_chunk = 0;
  std::uint32_t free_slots = 0;
  std::list<PoolChunk> chunks;  // newest first
};

class NodePool {
 public:
  static constexpr std::uint32_t kChunkBytes = 4096;

  NodePool() = default;
  // Copies the bookkeeping, not the blocks: copy only a pool without chunks.
  NodePool(const NodePool& other) = default;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool();

  // A slot of slot_size (>= 1) bytes. Throws PoolExhausted when the heap
  // cannot supply a new chunk; the counts are then unchanged.
  void* Allocate(std::uint32_t slot_size);
  // Gives a slot back; unknown addresses or sizes are ignored. An emptied
  // chunk goes back to the heap at once.
  void Free(void* address, std::uint32_t slot_size);

  static std::uint32_t SlotsPerChunk(std::uint32_t slot_size) {
    return kChunkBytes / slot_size + (kChunkBytes % slot_size != 0 ? 1 : 0);
  }
  // For inspection in tests.
  const std::list<PoolSizeClass>& classes() const { return classes_; }

 private:
  PoolSizeClass* FindClass(std::uint32_t slot_size);
  std::list<PoolSizeClass> classes_;  // newest first
};

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_NODE_POOL_H_
