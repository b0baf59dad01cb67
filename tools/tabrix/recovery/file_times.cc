/*
 * Picks the time for a message's file and sets it through the open descriptor; a Received value
 * without a readable date counts as having none.
 */
#include "recovery/file_times.h"

#include <sys/stat.h>

#include "mail_date.h"

namespace tabrix_cli {

std::optional<std::int64_t> MessageFileTime(std::optional<std::int64_t> date,
                                            const std::optional<std::string>& first_received) {
  if (date) return date;
  if (first_received) {
    if (std::optional<MailDate> received = ReceivedDate(*first_received)) {
      return received->unix_time;
    }
  }
  return std::nullopt;
}

bool SetFileTime(int fd, std::int64_t unix_time) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(unix_time);
  times[0].tv_nsec = 0;
  // Access and modification time get the same whole second.
  times[1] = times[0];
  return ::futimens(fd, times) == 0;
}

}  // namespace tabrix_cli
