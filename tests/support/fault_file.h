// Test controls of the file layer's fault seam (linked only into tests).
#ifndef TABRIX_TESTS_SUPPORT_FAULT_FILE_H_
#define TABRIX_TESTS_SUPPORT_FAULT_FILE_H_

#include <cstdint>
#include <string>

namespace faults {

// Clears every fault and counter.
void Reset();
// Any read overlapping sector `sector` (512 bytes) of `path` fails, as on a
// real disk. Takes effect for descriptors opened afterwards.
void MarkUnreadable(const std::string& path, std::uint64_t sector);
// The n-th (from 1, counted after the call) ReadFile / SetFilePointer fails;
// persistent: every one from the n-th on fails. 0 disables.
void FailNthRead(long n, bool persistent = false);
void FailNthSeek(long n, bool persistent = false);
long ReadCalls();
long SeekCalls();
// ReadFile calls that failed because they overlapped an unreadable sector:
// what a failing disk would have had to retry.
long FailedReads();
// Whether an armed fault has fired since it was armed.
bool Fired();
// Descriptors of this process that are open right now.
int OpenDescriptors();

}  // namespace faults

#endif  // TABRIX_TESTS_SUPPORT_FAULT_FILE_H_
