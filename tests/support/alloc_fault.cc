#include "support/alloc_fault.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_faults {
namespace {

std::atomic<long> armed{0};
std::atomic<long> counted{0};
std::atomic<bool> persistent_fault{false};
std::atomic<bool> fired{false};
thread_local int paused = 0;

}  // namespace

void FailNth(long n, bool persistent) {
  counted = 0;
  fired = false;
  persistent_fault = persistent;
  armed = n;
}

void Disarm() { armed = 0; }
bool Fired() { return fired; }
long Count() { return counted; }

Pause::Pause() { ++paused; }
Pause::~Pause() { --paused; }
Resume::Resume() { --paused; }
Resume::~Resume() { ++paused; }

// True when this allocation must fail.
bool ShouldFail() {
  long n = armed.load(std::memory_order_relaxed);
  if (n == 0 || paused != 0) return false;
  long c = ++counted;
  if (c == n || (persistent_fault && c > n)) {
    fired = true;
    return true;
  }
  return false;
}

}  // namespace alloc_faults

// malloc itself, for library code that takes memory straight from it (the
// node pool's chunks): a test executable linked with -Wl,--wrap=malloc
// sends the malloc calls of its own objects here. Without that option
// nothing calls this and __real_malloc stays unresolved (weak).
#if !defined(_WIN32)
extern "C" void* __real_malloc(std::size_t n) __attribute__((weak));
extern "C" void* __wrap_malloc(std::size_t n) {
  if (alloc_faults::ShouldFail()) return nullptr;
  return __real_malloc(n);
}
#endif

namespace {

// The heap behind operator new, not counted a second time.
void* HeapAllocate(std::size_t n) {
#if !defined(_WIN32)
  if (__real_malloc != nullptr) return __real_malloc(n);
#endif
  return std::malloc(n);
}

}  // namespace

void* operator new(std::size_t n) {
  if (alloc_faults::ShouldFail()) throw std::bad_alloc();
  void* p = HeapAllocate(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (alloc_faults::ShouldFail()) return nullptr;
  return HeapAllocate(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
