// What the folder path names, looked at before anything opens it: only a
// regular file or a block device is read, so a FIFO cannot hang the tool in
// its open, and /dev/urandom or a file of /proc (endless or changing data)
// is not scanned.
#ifndef TABRIX_TOOLS_TABRIX_RUN_PATH_FACTS_H_
#define TABRIX_TOOLS_TABRIX_RUN_PATH_FACTS_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix_cli {

struct PathFacts {
  std::uint64_t size = 0;    // bytes (0 when a device does not tell)
  std::time_t modified = 0;  // the file's modification time
};

// The file's facts, or nullopt with the reason in words in *why (symbolic
// links are followed: it is what they point to that is judged).
std::optional<PathFacts> LookAtPath(const std::string& path, std::string* why);

// Whether the file at `path` now ends before every one of `segments`
// (a message's pieces): another program cut it after the scan, and nothing
// of the message is left.
bool NothingLeft(const std::string& path, const std::vector<tabrix::Segment>& segments);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_PATH_FACTS_H_
