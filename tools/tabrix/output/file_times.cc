/*
 * Stamps an open file, through its descriptor, with one whole-second time for both access and
 * modification.
 */
#include "output/file_times.h"

#include <sys/stat.h>


namespace tabrix_cli {

bool SetFileTime(int fd, std::int64_t unix_time) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(unix_time);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::futimens(fd, times) == 0;
}

}  // namespace tabrix_cli
