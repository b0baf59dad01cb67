/*
 * Puts a guard between a libetpan mail stream and its low-level stream, so that a server can
 * neither send without bound nor stall for ever. Install swaps the guard in, after which the
 * library's reads and writes arrive through the driver table and are passed on to the inner
 * stream. What comes back is scanned for overlong lines, literals and replies, while a second
 * thread holds the exchange to a moving deadline and shuts the socket down when it passes. Both
 * threads share the counters under one mutex, and the first breach sticks. Begin sets the limits
 * and starts the clock of an exchange; End stops the clock.
 */
#include "stream_guard.h"

#include <libetpan/libetpan.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tabrix_imap {
namespace {

// Bytes of a line kept for the words of a breach, and looked at for a
// literal announced at its end ("~{18446744073709551615+}\r\n" at most).
constexpr std::size_t kShown = 80;
// The longest announcement takes 26 bytes: "~{", 20 digits, "+}" and the line break.
constexpr std::size_t kTail = 32;
// The socket's own timeout once the guard stands: a backstop only.
constexpr time_t kInnerTimeout = 24 * 3600;

// The data pointer is the StreamGuard that Install handed to mailstream_low_new.
StreamGuard* GuardOf(mailstream_low* low) { return static_cast<StreamGuard*>(low->data); }

ssize_t GuardRead(mailstream_low* low, void* buffer, size_t count) {
  return GuardOf(low)->Read(buffer, count);
}
ssize_t GuardWrite(mailstream_low* low, const void* buffer, size_t count) {
  return GuardOf(low)->Write(buffer, count);
}
int GuardClose(mailstream_low* low) { return GuardOf(low)->Close(); }
int GuardFd(mailstream_low* low) { return mailstream_low_get_fd(GuardOf(low)->inner()); }
// Frees the inner stream, then the wrapper Install made. The StreamGuard itself stays alive, as
// its owner may still ask it for the breach.
void GuardFree(mailstream_low* low) {
  GuardOf(low)->Free();
  std::free(low);
}
void GuardCancel(mailstream_low* low) { mailstream_low_cancel(GuardOf(low)->inner()); }
struct mailstream_cancel* GuardGetCancel(mailstream_low* low) {
  return mailstream_low_get_cancel(GuardOf(low)->inner());
}
carray* GuardCertificates(mailstream_low* low) {
  return mailstream_low_get_certificate_chain(GuardOf(low)->inner());
}

mailstream_low_driver guard_driver = {
    GuardRead,      GuardWrite,        GuardClose, GuardFd, GuardFree, GuardCancel,
    GuardGetCancel, GuardCertificates, nullptr,    nullptr, nullptr,
};

// The size of a literal announced at the end of a line ("{N}", "{N+}",
// "~{N}" before the line break); false when the line announces none.
bool AnnouncedLiteral(const std::string& tail, std::uint64_t* size) {
  // Works backwards from the line's end: for "BODY[] {42}\r\n" it drops the line break, the brace
  // and an optional plus, then walks over "42" to the opening brace. Empty braces announce
  // nothing.
  std::size_t end = tail.size();
  if (end > 0 && tail[end - 1] == '\n') --end;
  if (end > 0 && tail[end - 1] == '\r') --end;
  if (end == 0 || tail[end - 1] != '}') return false;
  --end;
  if (end > 0 && tail[end - 1] == '+') --end;
  std::size_t begin = end;
  while (begin > 0 && tail[begin - 1] >= '0' && tail[begin - 1] <= '9') --begin;
  if (begin == end || begin == 0 || tail[begin - 1] != '{') return false;
  std::uint64_t n = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(tail[i] - '0');
    // Saturates instead of wrapping: 18446744073709551616 becomes the largest 64-bit value, which
    // stays put through further digits, so a huge size cannot pass as a small one.
    n = n > (~std::uint64_t{0} - digit) / 10 ? ~std::uint64_t{0} : n * 10 + digit;
  }
  *size = n;
  return true;
}

// Uses a larger unit only when it divides evenly, so a limit is never shown rounded: 2097152 gives
// "2 MiB", 1536 gives "1536 bytes".
std::string Bytes(std::uint64_t n) {
  if (n >= (std::uint64_t{1} << 20) && n % (std::uint64_t{1} << 20) == 0) {
    return std::to_string(n >> 20) + " MiB";
  }
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
  return std::to_string(n) + " bytes";
}

}  // namespace

StreamGuard::StreamGuard(const StreamLimits& limits) : limits_(limits) {}

// The flag is set under the lock so that the watchdog cannot miss it between its test and its
// wait. The join comes before the members the thread uses are destroyed; without a successful
// Install there is no thread to join.
StreamGuard::~StreamGuard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
}

// On failure the stream keeps its own low-level stream. To be called once per guard, since
// assigning over a running thread ends the program.
bool StreamGuard::Install(mailstream* stream) {
  mailstream_low* inner = mailstream_get_low(stream);
  mailstream_low* low = mailstream_low_new(this, &guard_driver);
  if (low == nullptr || inner == nullptr) {
    std::free(low);
    return false;
  }
  mailstream_low_set_timeout(low, static_cast<time_t>(limits_.idle_seconds));
  // The watchdog keeps the time from here on: a reply may take longer than
  // the idle time after a large APPEND, and its deadline moves as the
  // exchange goes on, which no fixed timeout of a read can follow.
  mailstream_low_set_timeout(inner, kInnerTimeout);
  inner_ = inner;
  fd_ = mailstream_low_get_fd(inner);
  mailstream_set_low(stream, low);
  // Started last, because the thread reads the descriptor set above.
  watchdog_ = std::thread([this] { Watch(); });
  return true;
}

// Resets the counters but not an earlier breach, which keeps failing reads and writes. The line
// state starts afresh, so the previous reply must have been read to its end.
void StreamGuard::Begin(std::uint64_t reply_bytes, std::uint64_t literal_bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    started_ = last_move_ = last_write_ = now;
    read_ = written_ = written_since_read_ = 0;
    reply_limit_ = reply_bytes;
    literal_limit_ = literal_bytes;
    literal_left_ = line_length_ = 0;
    line_start_.clear();
    line_end_.clear();
    active_ = true;
  }
  // An idle watchdog waits without a deadline and would otherwise not notice the new exchange.
  changed_.notify_all();
}

// Needs no wake-up: the watchdog finds the exchange inactive when its present wait runs out.
void StreamGuard::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = false;
}

StreamGuard::Breach StreamGuard::breach() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return breach_;
}

// True for the size bounds, false for silence and slowness. Takes the mutex through breach(), so
// it must not be called with it held.
bool StreamGuard::breach_is_the_servers() const {
  const Breach b = breach();
  return b == Breach::kLine || b == Breach::kLiteral || b == Breach::kReply;
}

std::string StreamGuard::words() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return words_;
}

// The caller holds the mutex. Only the first breach is kept, as later failures may merely follow
// from it.
void StreamGuard::Break(Breach breach, std::string words) {
  if (breach_ != Breach::kNone) return;
  breach_ = breach;
  words_ = std::move(words);
}

ssize_t StreamGuard::Read(void* buffer, std::size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (breach_ != Breach::kNone || inner_ == nullptr) return -1;
  }
  // Not under the lock: the watchdog must be able to end a read that waits.
  const ssize_t r = mailstream_low_read(inner_, buffer, count);
  std::lock_guard<std::mutex> lock(mutex_);
  if (breach_ != Breach::kNone) return -1;  // the watchdog ended the connection
  if (r > 0) {
    read_ += static_cast<std::uint64_t>(r);
    last_move_ = Clock::now();
    // An answer ends the extra time granted for taking in what was sent.
    written_since_read_ = 0;
    Inspect(static_cast<const unsigned char*>(buffer), static_cast<std::size_t>(r));
    // The bytes are already in the buffer, but the caller sees a failure and not the reply that
    // broke a bound.
    if (breach_ != Breach::kNone) return -1;
  }
  return r;
}

ssize_t StreamGuard::Write(const void* buffer, std::size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (breach_ != Breach::kNone || inner_ == nullptr) return -1;
  }
  const ssize_t r = mailstream_low_write(inner_, buffer, count);
  std::lock_guard<std::mutex> lock(mutex_);
  if (breach_ != Breach::kNone) return -1;
  if (r > 0) {
    written_ += static_cast<std::uint64_t>(r);
    written_since_read_ += static_cast<std::uint64_t>(r);
    last_move_ = last_write_ = Clock::now();
  }
  return r;
}

void StreamGuard::Free() {
  mailstream_low_free(inner_);
  inner_ = nullptr;
}

int StreamGuard::Close() {
  {
    // From now on the descriptor may be another file's: no shutdown of it.
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = -1;
  }
  changed_.notify_all();
  return mailstream_low_close(inner_);
}

// Runs with the mutex held. A line or literal may be split over several reads, so its progress is
// kept in members.
void StreamGuard::Inspect(const unsigned char* bytes, std::size_t count) {
  // Counts every byte read since Begin, literals included.
  if (read_ > reply_limit_) {
    Break(Breach::kReply, "the server sent more than the " + Bytes(reply_limit_) +
                              " its reply may take (it was sending \"" + line_start_ + "\")");
    return;
  }
  std::size_t i = 0;
  while (i < count) {
    // Literal data is skipped unread, since a line break or brace inside it means nothing. With
    // 5000 bytes left and 1000 in the buffer, 4000 carry over to the next read.
    if (literal_left_ > 0) {
      const std::size_t skip =
          static_cast<std::size_t>(std::min<std::uint64_t>(literal_left_, count - i));
      literal_left_ -= skip;
      i += skip;
      continue;
    }
    const auto* lf = static_cast<const unsigned char*>(std::memchr(bytes + i, '\n', count - i));
    const std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - bytes) + 1 : count;
    const std::size_t take = end - i;
    line_length_ += take;
    if (line_start_.size() < kShown) {
      line_start_.append(reinterpret_cast<const char*>(bytes + i),
                         std::min(take, kShown - line_start_.size()));
    }
    // Keeps the last 32 bytes of the line however it was split: 30 held and 10 new make 40, so the
    // first 8 go.
    if (take >= kTail) {
      line_end_.assign(reinterpret_cast<const char*>(bytes + end - kTail), kTail);
    } else {
      line_end_.append(reinterpret_cast<const char*>(bytes + i), take);
      if (line_end_.size() > kTail) line_end_.erase(0, line_end_.size() - kTail);
    }
    i = end;
    // Tested before looking at whether the line has ended, so a line that never ends is caught
    // too.
    if (line_length_ > limits_.max_line) {
      Break(Breach::kLine, "the server sent a line longer than " + Bytes(limits_.max_line) +
                               " (it began \"" + line_start_ + "\")");
      return;
    }
    if (lf == nullptr) break;
    std::uint64_t literal = 0;
    if (AnnouncedLiteral(line_end_, &literal)) {
      if (literal > literal_limit_ || literal > reply_limit_) {
        Break(Breach::kLiteral, "the server announced " + std::to_string(literal) +
                                    " bytes of data, more than the " + Bytes(literal_limit_) +
                                    " this reply may hold (\"" + line_start_ + "\")");
        return;
      }
      literal_left_ = literal;
    }
    // Text after a literal is measured as a new line, though it continues the same response.
    line_length_ = 0;
    line_start_.clear();
    line_end_.clear();
  }
}

// The caller holds the mutex, and the minimum rate must be above zero. With 30 s idle, 1000 bytes
// a second and 60000 bytes written at second 10, the overall limit is second 90 and the quiet
// limit second 100; the earlier one, 90, holds.
StreamGuard::Clock::time_point StreamGuard::Deadline() const {
  const auto seconds = [](double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  const double rate = static_cast<double>(limits_.min_rate);
  const Clock::duration idle = std::chrono::seconds(limits_.idle_seconds);
  // The whole exchange at the minimum rate, once the idle time is granted.
  const Clock::time_point overall =
      started_ + idle + seconds(static_cast<double>(read_ + written_) / rate);
  // Something must move every idle time; a reply may wait longer by the
  // time the server needs to take in what was just sent.
  const Clock::time_point quiet =
      std::max(last_move_ + idle,
               last_write_ + idle + seconds(static_cast<double>(written_since_read_) / rate));
  return std::min(overall, quiet);
}

void StreamGuard::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Nothing to time: sleeps until Begin, Close or the destructor wakes it.
    if (!active_ || breach_ != Breach::kNone || fd_ < 0) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point deadline = Deadline();
    const Clock::time_point now = Clock::now();
    if (now < deadline) {
      // Traffic may have moved the deadline meanwhile, so it is worked out again after each
      // wake-up.
      changed_.wait_until(lock, deadline);
      continue;
    }
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const double quiet = std::chrono::duration<double>(now - last_move_).count();
    // Tells the two deadlines apart: bytes that still trickle in, say 20000 in 50 s at a 1000-byte
    // minimum with 30 s idle, make it slow and not silent. The breach is recorded before the
    // shutdown, so the read this ends finds it. The lock is held throughout, which keeps Close
    // from giving up the descriptor in between.
    if (quiet >= limits_.idle_seconds) {
      Break(Breach::kSilent,
            "the server went silent for " + std::to_string(static_cast<int>(quiet)) + " s");
    } else {
      Break(Breach::kSlow, "the server kept below " + Bytes(limits_.min_rate) + " a second (" +
                               std::to_string(read_ + written_) + " bytes in " +
                               std::to_string(static_cast<int>(elapsed)) + " s)");
    }
    // Ends a read or write that waits, in TLS too.
    ::shutdown(fd_, SHUT_RDWR);
  }
}

}  // namespace tabrix_imap
