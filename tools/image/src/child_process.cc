#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace tabrix_image {
namespace {

// The child's own ways of ending that say why.
constexpr int kExitOutOfMemory = 71;
constexpr int kExitThrew = 72;
constexpr int kExitWriteFailed = 73;

constexpr int kPollMs = 50;

// A sanitizer's allocator ends the process messily (or not at all) when an
// address-space limit refuses it memory: there the parent's watch of the
// child's resident memory is the limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressLimit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
constexpr bool kAddressLimit = false;
#else
constexpr bool kAddressLimit = true;
#endif
#elif defined(__SANITIZE_THREAD__)
constexpr bool kAddressLimit = false;
#else
constexpr bool kAddressLimit = true;
#endif

std::uint64_t Mib(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// A figure of /proc/PID/status ("VmSize:", "VmRSS:") in bytes, 0 when
// unknown. Read with plain calls: the child may have been forked while
// another thread of the parent held a stdio lock.
std::uint64_t StatusBytes(const char* path, const char* field) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* at = std::strstr(text, field);
  if (at == nullptr) return 0;
  at += std::strlen(field);
  while (*at == ' ' || *at == '\t') ++at;
  std::uint64_t kib = 0;
  while (*at >= '0' && *at <= '9') kib = kib * 10 + static_cast<std::uint64_t>(*at++ - '0');
  return kib << 10;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void ChildMain(int fd, const std::function<std::string()>& work,
                            const ChildLimits& limits) {
  // Ends with the parent, and with the terminal's Ctrl-C even when the
  // parent is slow to end it; a killed child leaves no core file.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A crash ends the child plainly: the handlers of the parent's (a
  // sanitizer's, a fuzzer's) would report it as the parent's own.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGXCPU,
                SIGALRM}) {
    ::signal(s, SIG_DFL);
  }
  rlimit core{0, 0};
  ::setrlimit(RLIMIT_CORE, &core);
  // The soft limit sends SIGXCPU; the hard one, a second later, SIGKILL.
  rlimit cpu{static_cast<rlim_t>(limits.cpu_seconds), static_cast<rlim_t>(limits.cpu_seconds + 1)};
  ::setrlimit(RLIMIT_CPU, &cpu);
  if (const std::uint64_t now = StatusBytes("/proc/self/status", "VmSize:");
      kAddressLimit && now != 0) {
    rlimit as{static_cast<rlim_t>(now + limits.memory), static_cast<rlim_t>(now + limits.memory)};
    ::setrlimit(RLIMIT_AS, &as);
  }
  int code = 0;
  try {
    const std::string out = work();
    unsigned char head[8];
    const std::uint64_t size = out.size();
    for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(size >> (8 * i));
    if (!WriteAll(fd, reinterpret_cast<const char*>(head), sizeof head) ||
        !WriteAll(fd, out.data(), out.size())) {
      code = kExitWriteFailed;
    }
  } catch (const std::bad_alloc&) {
    code = kExitOutOfMemory;
  } catch (...) {
    code = kExitThrew;
  }
  ::_exit(code);
}

const char* SignalName(int s) {
  switch (s) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGABRT:
      return "SIGABRT";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGKILL:
      return "SIGKILL";
    case SIGXCPU:
      return "SIGXCPU";
    default:
      return "a signal";
  }
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

ChildResult RunInChild(const std::function<std::string()>& work, const ChildLimits& limits,
                       const std::function<bool()>& keep_going) {
  ChildResult result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.why = std::string("no pipe for a child process: ") + std::strerror(errno);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    result.why = std::string("no child process: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ChildMain(fds[1], work, limits);
  }
  ::close(fds[1]);
  const int fd = fds[0];
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  const auto start = std::chrono::steady_clock::now();
  const auto over_time = [&] {
    return std::chrono::steady_clock::now() - start > std::chrono::seconds(limits.wall_seconds);
  };
  std::string bytes;
  bool too_much = false, open = true;
  enum class Cut { kNone, kStopped, kTime, kResult, kMemory } cut = Cut::kNone;
  const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  // What the child holds of the parent's pages from its start is not its
  // own growth.
  std::uint64_t first_rss = 0;
  int status = 0;
  rusage usage{};
  bool reaped = false;
  while (true) {
    if (open) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kPollMs);
      if (ready > 0) {
        char chunk[1 << 16];
        for (;;) {
          const ssize_t n = ::read(fd, chunk, sizeof chunk);
          if (n > 0) {
            if (bytes.size() + static_cast<std::size_t>(n) > limits.most_result + 8) {
              too_much = true;
              break;
            }
            bytes.append(chunk, static_cast<std::size_t>(n));
            continue;
          }
          if (n == 0) open = false;
          if (n < 0 && errno == EINTR) continue;
          break;  // EAGAIN, or a failure: poll again
        }
      }
    } else {
      const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
      if (done == pid || (done < 0 && errno == ECHILD)) {
        reaped = done == pid;
        break;
      }
      ::usleep(10000);
    }
    if (too_much) cut = Cut::kResult;
    if (const std::uint64_t rss = StatusBytes(status_path.c_str(), "VmRSS:"); rss != 0) {
      if (first_rss == 0) first_rss = rss;
      if (rss > first_rss + limits.memory) cut = Cut::kMemory;
    }
    if (cut == Cut::kNone && keep_going && !keep_going()) cut = Cut::kStopped;
    if (cut == Cut::kNone && over_time()) cut = Cut::kTime;
    if (cut != Cut::kNone) {
      ::kill(pid, SIGKILL);
      while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      reaped = true;
      break;
    }
  }
  ::close(fd);
  if (reaped) result.peak_rss = static_cast<std::uint64_t>(usage.ru_maxrss) << 10;

  switch (cut) {
    case Cut::kStopped:
      result.end = ChildResult::End::kStopped;
      return result;
    case Cut::kTime:
      result.why = "it did not end in " + std::to_string(limits.wall_seconds) + " s";
      return result;
    case Cut::kResult:
      result.why = "its result grew past " + std::to_string(Mib(limits.most_result)) + " MiB";
      return result;
    case Cut::kMemory:
      result.why = "it needed more than the " + std::to_string(Mib(limits.memory)) +
                   " MiB of memory it may use";
      return result;
    case Cut::kNone:
      break;
  }
  // Ended by a Ctrl-C that reached it too: the run is stopping, not failing.
  if (keep_going && !keep_going()) {
    result.end = ChildResult::End::kStopped;
    return result;
  }
  const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (reaped && WIFSIGNALED(status)) {
    const int s = WTERMSIG(status);
    if (s == SIGXCPU || (s == SIGKILL && cpu >= static_cast<double>(limits.cpu_seconds))) {
      result.why =
          "it used more than " + std::to_string(limits.cpu_seconds) + " s of processor time";
    } else {
      result.why = "it crashed (" + std::string(SignalName(s)) + ")";
    }
    return result;
  }
  const int code = reaped && WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  if (code == kExitOutOfMemory) {
    result.why = "it needed more than the " + std::to_string(Mib(limits.memory)) +
                 " MiB of memory it may use";
    return result;
  }
  if (code != 0) {
    result.why = code == kExitThrew ? "it failed" : "it ended with status " + std::to_string(code);
    return result;
  }
  std::uint64_t size = 0;
  if (bytes.size() >= 8) {
    for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(bytes[i]);
  }
  if (bytes.size() < 8 || size != bytes.size() - 8) {
    result.why = "it ended without its whole result";
    return result;
  }
  bytes.erase(0, 8);
  result.bytes = std::move(bytes);
  result.end = ChildResult::End::kDone;
  return result;
}

}  // namespace tabrix_image
