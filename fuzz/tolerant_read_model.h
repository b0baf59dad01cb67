// What TolerantRead must give for one call, worked out from its rules
// alone: the platform calls it makes in order, which of them fail (bad
// sectors, or the n-th read or seek failing once or from then on), and the
// bytes, count, result and position that follow.
#ifndef TABRIX_FUZZ_TOLERANT_READ_MODEL_H_
#define TABRIX_FUZZ_TOLERANT_READ_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_targets {

struct CallFaults {
  long read_n = 0;  // 0: none; counted from the call's first read
  bool read_persistent = false;
  long seek_n = 0;  // counted from the call's first seek
  bool seek_persistent = false;
};

struct ReadCall {
  std::uint32_t position = 0;
  std::uint32_t count = 0;
};

struct ReadOutcome {
  int result = 0;
  std::uint32_t bytes_read = 0;
  std::string bytes;  // bytes_read bytes (result 0 and 1)
  bool position_known = false;
  std::uint64_t position = 0;  // when known
};

ReadOutcome ModelTolerantRead(const std::string& file, const std::vector<bool>& bad_sectors,
                              const ReadCall& call, const CallFaults& faults);

}  // namespace fuzz_targets

#endif  // TABRIX_FUZZ_TOLERANT_READ_MODEL_H_
