// Deleted messages written as mail: every run of bytes that the mail client
// overwrote when it freed the message's blocks gets bytes that keep the
// message readable - a header name restored from its surviving letters, the
// line layout of a base64 body kept so that later groups stay aligned, a
// boundary line rebuilt - and the changes are listed.
#ifndef TABRIX_TOOLS_TABRIX_REPAIR_LOST_RUNS_H_
#define TABRIX_TOOLS_TABRIX_REPAIR_LOST_RUNS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/dbx_layout.h"

namespace tabrix_cli {

// A stretch of a message's bytes that was lost, from the message's first
// byte.
struct LostRun {
  std::uint64_t position = 0;
  std::uint64_t length = 0;
};

// A freed block's data area (as long as a data block's) starts with the
// free list's pointer to the next freed object: the runs of a message of
// `size` bytes recovered from freed blocks.
constexpr std::uint64_t kFreedBlockData = dbx_layout::kDataAreaSize;
constexpr std::uint64_t kFreedPointer = sizeof(dbx_layout::FreedHead::next_freed);
static_assert(offsetof(dbx_layout::FreedHead, next_freed) == sizeof(dbx_layout::DataBlockHeader),
              "the pointer lies at the start of the data area");
std::vector<LostRun> FreedBlockRuns(std::uint64_t size);

struct ByteChange {
  std::uint64_t position = 0;  // in the bytes as recovered
  std::uint64_t length = 0;    // bytes replaced there
  std::string text;            // what replaced them (may be longer or empty)
  const char* why = "";        // a few words for the report
};

struct RepairedMessage {
  std::string bytes;
  std::vector<ByteChange> changes;
  // Bytes and boundaries the repair looked at besides copying: for tests,
  // which hold it to the message's size.
  std::uint64_t steps = 0;
};

// Gives every run (ascending, not overlapping) bytes that fit its context.
// Zero bytes after the last non-zero byte, within the last freed block, are
// dropped when `trim_block_slack` is set: they are the unused end of that
// block, not text.
RepairedMessage RepairLostRuns(std::string_view bytes, const std::vector<LostRun>& runs,
                               bool trim_block_slack);

// The repair of a message recovered from freed blocks.
RepairedMessage RepairFreedBlockMessage(std::string_view bytes);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_REPAIR_LOST_RUNS_H_
