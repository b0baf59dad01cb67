// Allocation seam for tests: replaces the global operator new so that the
// n-th allocation of the code under test fails. Test infrastructure pauses
// it around its own allocations.
#ifndef TABRIX_TESTS_SUPPORT_ALLOC_FAULT_H_
#define TABRIX_TESTS_SUPPORT_ALLOC_FAULT_H_

namespace alloc_faults {

// The n-th allocation from now (1-based) fails; persistent: all from the
// n-th on. 0 disarms.
void FailNth(long n, bool persistent = false);
void Disarm();
// Whether the armed fault fired.
bool Fired();
// Allocations counted since the last FailNth.
long Count();

// While one lives on this thread, allocations are neither counted nor failed.
class Pause {
 public:
  Pause();
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;
};

// Inside a Pause: lets allocations of the code under test count again.
class Resume {
 public:
  Resume();
  ~Resume();
  Resume(const Resume&) = delete;
  Resume& operator=(const Resume&) = delete;
};

}  // namespace alloc_faults

#endif  // TABRIX_TESTS_SUPPORT_ALLOC_FAULT_H_
