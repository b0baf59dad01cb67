// Mounting the bad-sector file system for a test, and bounding the time of
// everything that reads through it.
#ifndef TABRIX_TESTS_BADMEDIA_MOUNT_H_
#define TABRIX_TESTS_BADMEDIA_MOUNT_H_

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace badmedia {

// Why FUSE cannot be used here ("" when it can).
std::string MissingPrerequisite();

// The files of backing_dir served at a fresh temporary mount point, with
// reads overlapping the given sectors of each named file failing.
class BadMediaMount {
 public:
  BadMediaMount(const std::string& backing_dir,
                const std::map<std::string, std::vector<std::uint32_t>>& unreadable);
  // Unmounts with fusermount3 -u and waits for the file system to end
  // (killing it if it does not).
  ~BadMediaMount();
  BadMediaMount(const BadMediaMount&) = delete;
  BadMediaMount& operator=(const BadMediaMount&) = delete;

  // Empty when mounted; else what went wrong.
  const std::string& error() const { return error_; }
  std::string Path(const std::string& name) const { return mount_point_ + "/" + name; }
  pid_t daemon() const { return daemon_; }

  struct Stats {
    unsigned long reads = 0;   // read requests for the served files
    unsigned long failed = 0;  // of those, failed with EIO
  };
  Stats ReadStats() const;

 private:
  // What the file system wrote to its standard output and error.
  std::string Log() const;

  std::string mount_point_;
  std::string log_path_;
  int log_ = -1;
  pid_t daemon_ = -1;
  std::string error_;
};

// While one lives, the reads through the mount must finish within
// `seconds`: past that the file system is killed, which fails every pending
// and later read at once, so nothing can hang. expired() tells whether that
// happened.
class ReadDeadline {
 public:
  ReadDeadline(pid_t daemon, double seconds);
  ~ReadDeadline();
  ReadDeadline(const ReadDeadline&) = delete;
  ReadDeadline& operator=(const ReadDeadline&) = delete;
  bool expired() const;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watch_;
};

struct CommandResult {
  bool finished = false;  // within the time bound
  int exit_code = -1;
  std::string output;  // standard error and output together
};
// Runs argv (argv[0] a path) with a time bound; past it both the command
// and `daemon` are killed.
CommandResult RunBounded(const std::vector<std::string>& argv, double seconds, pid_t daemon);

}  // namespace badmedia

#endif  // TABRIX_TESTS_BADMEDIA_MOUNT_H_
