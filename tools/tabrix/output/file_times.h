// The time a written message file carries (the message's one date),
// so that files sort and show as the mail did, not as the recovery ran.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_FILE_TIMES_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_FILE_TIMES_H_

#include <cstdint>

namespace tabrix_cli {

// Sets the access and modification time of the open file; false with errno.
bool SetFileTime(int fd, std::int64_t unix_time);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_FILE_TIMES_H_
