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

void NodePool::Free(void* address, std::uint32_t slot_size) {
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
