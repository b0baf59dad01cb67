// A slot allocator for the scan's block index: many small nodes share
// 4 KiB chunks instead of one heap allocation each, and the whole index goes
// back to the heap in one sweep.
#ifndef TABRIX_SRC_DBX_NODE_POOL_H_
#define TABRIX_SRC_DBX_NODE_POOL_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  // Tests look at the size classes through it.
  friend struct NodePoolInspection;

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
  // chunk goes back to the heap at once. (The scan's index never frees a
  // single slot: it gives the whole pool back at once.)
  void Free(void* address, std::uint32_t slot_size);

  static std::uint32_t SlotsPerChunk(std::uint32_t slot_size) {
    return kChunkBytes / slot_size + (kChunkBytes % slot_size != 0 ? 1 : 0);
  }

 private:
  PoolSizeClass* FindClass(std::uint32_t slot_size);
  std::list<PoolSizeClass> classes_;  // newest first
};

inline void NodePool::Free(void* address, std::uint32_t slot_size) {
  PoolSizeClass* c = FindClass(slot_size == 0 ? 1 : slot_size);
  if (c == nullptr) return;
  auto* p = static_cast<unsigned char*>(address);
  std::size_t bytes = static_cast<std::size_t>(c->slots_per_chunk) * c->slot_size;
  for (auto it = c->chunks.begin(); it != c->chunks.end(); ++it) {
    auto base = reinterpret_cast<std::uintptr_t>(it->block);
    auto addr = reinterpret_cast<std::uintptr_t>(p);
    if (addr < base || addr >= base + bytes) continue;
    std::size_t slot = (addr - base) / c->slot_size;
    if (it->in_use[slot] == 0) return;  // already free: keep the counts right
    it->in_use[slot] = 0;
    if (slot < it->first_maybe_free) it->first_maybe_free = static_cast<std::uint32_t>(slot);
    for (unsigned char used : it->in_use) {
      if (used != 0) {
        ++c->free_slots;
        return;
      }
    }
    std::free(it->block);
    c->free_slots = c->free_slots + 1 - c->slots_per_chunk;
    c->chunks.erase(it);
    return;
  }
}

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_NODE_POOL_H_
