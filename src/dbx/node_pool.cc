/*
 * Hands out fixed-size slots cut from malloc'd chunks, with one class per slot size. A request
 * takes the lowest free slot of the newest chunk that has one; only a class without free slots
 * gets another chunk. The class's free count decides between the two, so it must match the zeros
 * in its chunks' in_use.
 */
#include "dbx/node_pool.h"

#include <cstdlib>

namespace tabrix {

NodePool::~NodePool() {
  for (PoolSizeClass& c : classes_) {
    for (PoolChunk& chunk : c.chunks) std::free(chunk.block);
  }
}

PoolSizeClass* NodePool::FindClass(std::uint32_t slot_size) {
  for (PoolSizeClass& c : classes_) {
    if (c.slot_size == slot_size) return &c;
  }
  return nullptr;
}

void* NodePool::Allocate(std::uint32_t slot_size) {
  if (slot_size == 0) slot_size = 1;
  PoolSizeClass* c = FindClass(slot_size);
  if (c == nullptr) {
    PoolSizeClass fresh;
    fresh.slot_size = slot_size;
    // Rounded up, so a chunk can exceed 4096 bytes: 48-byte slots give 86 per chunk, 4128 bytes.
    fresh.slots_per_chunk = SlotsPerChunk(slot_size);
    classes_.push_front(std::move(fresh));
    c = &classes_.front();
  }
  if (c->free_slots != 0) {
    for (PoolChunk& chunk : c->chunks) {
      for (std::uint32_t k = chunk.first_maybe_free; k < c->slots_per_chunk; ++k) {
        if (chunk.in_use[k] == 0) {
          chunk.in_use[k] = 1;
          chunk.first_maybe_free = k + 1;
          --c->free_slots;
          return chunk.block + static_cast<std::size_t>(k) * slot_size;
        }
      }
    }
  }
  std::size_t bytes = static_cast<std::size_t>(c->slots_per_chunk) * slot_size;
  // Build the record first so that a failure leaves the class untouched.
  PoolChunk chunk;
  chunk.in_use.assign(c->slots_per_chunk, 0);
  chunk.block = static_cast<unsigned char*>(std::malloc(bytes));
  if (chunk.block == nullptr) throw PoolExhausted();
  try {
    c->chunks.push_front(std::move(chunk));
  } catch (...) {
    // Moving a chunk only copies its raw pointer, so the block can still be reached here.
    std::free(chunk.block);
    throw;
  }
  PoolChunk& made = c->chunks.front();
  c->free_slots += c->slots_per_chunk;
  made.in_use[0] = 1;
  made.first_maybe_free = 1;
  --c->free_slots;
  return made.block;
}

}  // namespace tabrix
