// Work that hostile input can make endless or huge (The Sleuth Kit on a
// damaged file system never calls back in some walks), run in a forked
// child under processor-time and memory limits: whatever it does, the
// caller gets its result, or the words for why there is none, and goes on.
#ifndef TABRIX_IMAGE_SRC_CHILD_PROCESS_H_
#define TABRIX_IMAGE_SRC_CHILD_PROCESS_H_

#include <cstdint>
#include <functional>
#include <string>

namespace tabrix_image {

struct ChildLimits {
  std::uint64_t cpu_seconds = 10;
  // Address space the child may map beyond what it has when it starts
  // (what it shares with the parent is not counted again).
  std::uint64_t memory = std::uint64_t{128} << 20;
  // A child that neither ends nor uses its processor time (a read of a
  // failing medium that hangs) is ended after this.
  std::uint64_t wall_seconds = 120;
  // Result bytes past this end the child as one that ran out of memory.
  std::uint64_t most_result = std::uint64_t{256} << 20;
};

struct ChildResult {
  enum class End { kDone, kStopped, kFailed };
  End end = End::kFailed;
  std::string bytes;           // kDone: what the work returned
  std::string why;             // kFailed: words, "it used more than 10 s of processor time"
  std::uint64_t peak_rss = 0;  // the child's peak resident bytes
};

// Runs `work` in a child process and gives back what it returned.
// `keep_going` is asked about every 50 ms while the child runs; false ends
// the child at once (kStopped). The child never returns into the caller's
// code: it ends with _exit, so nothing the parent buffered is written twice.
ChildResult RunInChild(const std::function<std::string()>& work, const ChildLimits& limits,
                       const std::function<bool()>& keep_going);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_CHILD_PROCESS_H_
