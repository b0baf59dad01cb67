// The time a written message file carries: the message's own Date, else the
// date of its first Received field, so that files sort and show as the mail
// did, not as the recovery ran.
#ifndef TABRIX_TOOLS_TABRIX_RECOVERY_FILE_TIMES_H_
#define TABRIX_TOOLS_TABRIX_RECOVERY_FILE_TIMES_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tabrix_cli {

// `date`: the Date field read as a date; `first_received`: the value of the
// first Received field. nullopt when neither gives a time (the file is then
// left as it is).
std::optional<std::int64_t> MessageFileTime(std::optional<std::int64_t> date,
                                            const std::optional<std::string>& first_received);

// Sets the access and modification time of the open file; false with errno.
bool SetFileTime(int fd, std::int64_t unix_time);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RECOVERY_FILE_TIMES_H_
