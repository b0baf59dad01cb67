// A guard on an IMAP connection, between the IMAP library and its socket
// (or TLS): every byte the server sends passes it, so that no reply can
// take more memory or time than its command allows, however the server
// behaves.
//
// - Lines: no line outside a literal longer than StreamLimits::max_line.
// - Literals: none announced larger than the exchange allows; caught when
//   announced, before the IMAP library sets memory aside for it.
// - Replies: the bytes of an exchange (a command and everything the server
//   sends until the next) at most what its command allows.
// - Time: within an exchange the connection must move something every
//   idle_seconds (a reply may take longer by what was just sent at the
//   minimum rate, so that a large APPEND on a slow link goes through), and
//   the exchange as a whole keeps up the minimum rate once idle_seconds
//   have passed. A watchdog thread ends the connection (shutdown) when
//   either is missed, so that no read blocks past it, inside TLS too.
//
// What broke a bound is kept (Breach, words with what the server sent);
// the read that found it fails, which the IMAP library takes for a lost
// connection.
#ifndef TABRIX_TOOLS_IMAP_STREAM_GUARD_H_
#define TABRIX_TOOLS_IMAP_STREAM_GUARD_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct _mailstream;
struct _mailstream_low;

namespace tabrix_imap {

struct StreamLimits {
  std::uint64_t max_line = std::uint64_t{64} << 10;
  int idle_seconds = 60;
  std::uint64_t min_rate = 1024;  // bytes a second
};

class StreamGuard {
 public:
  enum class Breach {
    kNone,
    kLine,     // a line too long
    kLiteral,  // a literal larger than the exchange allows
    kReply,    // more bytes than the exchange allows
    kSilent,   // nothing moved for the idle time
    kSlow,     // the exchange fell below the minimum rate
  };

  explicit StreamGuard(const StreamLimits& limits);
  ~StreamGuard();
  StreamGuard(const StreamGuard&) = delete;
  StreamGuard& operator=(const StreamGuard&) = delete;

  // Puts the guard between `stream` and its low-level stream. The guard
  // must outlive the stream; closing the stream stops the watchdog's
  // hold on it.
  bool Install(_mailstream* stream);

  // An exchange begins: what the server sends until End may be `reply_bytes`
  // at most, no literal in it over `literal_bytes`. The deadlines run
  // from now.
  void Begin(std::uint64_t reply_bytes, std::uint64_t literal_bytes);
  // The exchange is over: nothing is timed until the next Begin.
  void End();

  Breach breach() const;
  // A breach is the server's doing, not the network's: trying again would
  // meet it again.
  bool breach_is_the_servers() const;
  // What broke which bound, for a person; may hold the server's bytes
  // (raw: the caller filters them for a terminal).
  std::string words() const;

  // For the low-level stream's functions.
  ssize_t Read(void* buffer, std::size_t count);
  ssize_t Write(const void* buffer, std::size_t count);
  int Close();
  void Free();
  _mailstream_low* inner() const { return inner_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Called with mutex_ held.
  void Break(Breach breach, std::string words);
  void Inspect(const unsigned char* bytes, std::size_t count);
  Clock::time_point Deadline() const;
  void Watch();

  const StreamLimits limits_;
  _mailstream_low* inner_ = nullptr;
  int fd_ = -1;  // for the watchdog's shutdown; -1 once closed

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool active_ = false;  // within an exchange
  Breach breach_ = Breach::kNone;
  std::string words_;
  // The exchange.
  Clock::time_point started_{}, last_move_{}, last_write_{};
  std::uint64_t read_ = 0, written_ = 0, written_since_read_ = 0;
  std::uint64_t reply_limit_ = 0, literal_limit_ = 0;
  // Where the reply's bytes stand: in a literal (bytes left), or in a line.
  std::uint64_t literal_left_ = 0;
  std::uint64_t line_length_ = 0;
  std::string line_start_;  // the line's first bytes, for the words
  std::string line_end_;    // its last bytes, where a literal is announced
  std::thread watchdog_;
};

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_STREAM_GUARD_H_
