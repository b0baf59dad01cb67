/*
 * Starts the bad-sector file system as a child process on a fresh temporary directory, and takes
 * both down again in the destructor. The constructor forks, then polls until the virtual stats
 * file shows through the mount point; failures on the way go into error_ instead of being thrown,
 * so callers check error() first. ReadDeadline runs a watcher thread that kills the file system
 * when time runs out, which frees a caller stuck in a read. RunBounded gives a command the same
 * treatment, collecting its output through a pipe.
 */
#include "mount.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace badmedia {
namespace {

using Clock = std::chrono::steady_clock;

// Returns the first executable match in PATH order, or an empty string. An empty PATH entry stands
// for the current directory, as it does in a shell.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for pid to end, up to `seconds`; true when it did.
bool Reap(pid_t pid, double seconds, int* status) {
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    pid_t r = ::waitpid(pid, status, WNOHANG);
    // An error other than EINTR also counts as ended, since there is no such child left to wait
    // for; status is then not written. The clock is checked after waitpid, so even a bound of 0
    // seconds looks once.
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (Clock::now() >= until) return false;
    ::usleep(10000);
  }
}

// The pointers borrow the strings' storage, so args must outlive the result and stay unchanged.
// The closing null is what execv needs to find the end.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const std::string& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string MissingPrerequisite() {
  if (::access("/dev/fuse", F_OK) != 0) return "/dev/fuse is missing: no FUSE on this machine";
  // Opening the device, beyond finding it, shows whether this user may use it.
  int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
  ::close(fd);
  if (FindProgram("fusermount3").empty()) return "fusermount3 is not installed (package fuse3)";
  return "";
}

BadMediaMount::BadMediaMount(const std::string& backing_dir,
                             const std::map<std::string, std::vector<std::uint32_t>>& unreadable) {
  std::string mount_template = TempBase() + "/tabrix-badmedia-XXXXXX";
  if (::mkdtemp(mount_template.data()) == nullptr) {
    error_ = std::string("no mount point: ") + std::strerror(errno);
    return;
  }
  mount_point_ = mount_template;
  log_path_ = mount_point_ + ".log";

  std::vector<std::string> args = {TABRIX_BAD_SECTOR_FS, backing_dir, mount_point_};
  for (const auto& [name, sectors] : unreadable) {
    // A file with no bad sectors needs no argument: the file system serves every regular file of
    // the directory whose name does not start with a dot.
    if (sectors.empty()) continue;
    std::string spec = name + "=";
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      // Sectors 3 and 9 of a file named inbox give "inbox=3,9".
      spec += (i ? "," : "") + std::to_string(sectors[i]);
    }
    args.push_back(spec);
  }
  // Unlinked at once: read through the descriptor, gone whatever happens.
  log_ = ::open(log_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::unlink(log_path_.c_str());
  int log = log_;
  // Built before the fork, so the child only redirects its output and calls execv, without
  // allocating memory.
  std::vector<char*> argv = Argv(args);
  daemon_ = ::fork();
  if (daemon_ == 0) {
    // The copies made by dup2 do not inherit close-on-exec, so they survive execv while the
    // original descriptor closes.
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (daemon_ < 0) {
    error_ = std::string("cannot start the file system: ") + std::strerror(errno);
    return;
  }
  // Mounted once the virtual file shows through the mount point. A stat
  // through a file system that hangs would wait for ever: bounded too.
  ReadDeadline deadline(daemon_, 30);
  // Shorter than the 30 s deadline above, so a mount that is merely slow ends in the error below;
  // the deadline acts when a stat itself blocks.
  auto until = Clock::now() + std::chrono::seconds(20);
  struct stat st;
  while (::stat((mount_point_ + "/.stats").c_str(), &st) != 0) {
    int status = 0;
    if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
      // The child has been reaped, so its pid may be reused; -1 keeps the destructor from
      // signalling or waiting for it.
      daemon_ = -1;
      error_ = "the file system ended before mounting: " + Log();
      return;
    }
    if (Clock::now() >= until) {
      error_ = "the file system did not mount within 20 s: " + Log();
      return;
    }
    ::usleep(10000);
  }
}

BadMediaMount::~BadMediaMount() {
  if (daemon_ > 0) {
    std::string fusermount = FindProgram("fusermount3");
    bool unmounted =
        !fusermount.empty() && RunBounded({fusermount, "-u", mount_point_}, 20, -1).exit_code == 0;
    int status = 0;
    // A mount still in use (a test that stopped half-way) cannot be
    // unmounted; ending the file system drops it at once.
    if (!unmounted || !Reap(daemon_, 20, &status)) {
      ::kill(daemon_, SIGKILL);
      Reap(daemon_, 20, &status);
    }
  }
  if (!mount_point_.empty()) {
    // After a kill the mount goes away a moment later (auto_unmount).
    auto until = Clock::now() + std::chrono::seconds(10);
    // ENOENT is success too: the file system removes the directory itself when it ends normally.
    // Other errors are retried until the time is up.
    while (::rmdir(mount_point_.c_str()) != 0 && errno != ENOENT && Clock::now() < until) {
      ::usleep(20000);
    }
  }
  if (log_ >= 0) ::close(log_);
}

std::string BadMediaMount::Log() const {
  std::string text;
  char buffer[4096];
  ssize_t n;
  // pread leaves the file offset alone. The descriptor shares that offset with the file system
  // across the fork, so moving it here would change where later output lands.
  for (off_t at = 0; (n = ::pread(log_, buffer, sizeof buffer, at)) > 0; at += n) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

BadMediaMount::Stats BadMediaMount::ReadStats() const {
  Stats stats;
  ReadDeadline deadline(daemon_, 30);
  // Reading the virtual file does not add to the counts it reports. If the text cannot be read or
  // parsed, the counts stay 0.
  std::string text = Slurp(Path(".stats"));
  std::sscanf(text.c_str(), "reads=%lu failed=%lu", &stats.reads, &stats.failed);
  return stats;
}

ReadDeadline::ReadDeadline(pid_t daemon, double seconds) {
  watch_ = std::thread([this, daemon, seconds] {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate covers a destructor that sets done_ before this thread starts waiting, as well
    // as spurious wakeups. It yields false only when the time ran out with done_ still unset.
    if (!cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; })) {
      expired_ = true;
      if (daemon > 0) ::kill(daemon, SIGKILL);
    }
  });
}

// Wakes the watcher early and joins it, so the thread never outlives the mutex and flags it uses.
ReadDeadline::~ReadDeadline() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
  watch_.join();
}

bool ReadDeadline::expired() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mu_));
  return expired_;
}

CommandResult RunBounded(const std::vector<std::string>& args, double seconds, pid_t daemon) {
  CommandResult result;
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the command; only the copies on 1 and 2
  // remain, so end of file comes when the last holder of those closes them.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  std::vector<char*> argv = Argv(args);
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (child < 0) {
    ::close(out[0]);
    return result;
  }
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  bool open = true;
  while (open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the clock decides whether to go
    // on.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      open = false;
    }
  }
  ::close(out[0]);
  int status = 0;
  double left = std::chrono::duration<double>(until - Clock::now()).count();
  // End of output alone is not enough: the command must also exit within what is left of the same
  // time bound.
  if (!open && Reap(child, left > 0 ? left : 0, &status)) {
    result.finished = true;
    // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }
  ::kill(child, SIGKILL);
  // A command blocked in a read through the mount can end once the file system is gone, so this
  // comes before the wait.
  if (daemon > 0) ::kill(daemon, SIGKILL);
  Reap(child, 10, &status);
  return result;
}

}  // namespace badmedia
