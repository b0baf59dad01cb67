// Recovered messages appended to folders of an IMAP account, each with its
// date as INTERNALDATE and its flags, and each at most once: a message the
// folder already holds (the same Message-ID and size, or for a message
// without one the digest this class records in kDigestField) is not
// appended again, so an interrupted run can simply be run again.
//
// One connection at a time. When it drops, the next message reconnects (a
// few times, waiting a little longer each time, and a bounded number of
// times in the whole run) and first checks whether the message got in
// before the drop. A message the server refuses (too large, over quota) is
// named in its outcome and the next one is tried.
//
// Whatever the server does, a delivery is bounded in memory and time: no
// line, literal or reply larger than its command needs is taken in (the
// folder's index is asked for a page of messages at a time, a few bytes
// kept of each), and every exchange must keep moving (the timeout) and keep
// up a minimum rate. A server that breaks a bound ends the delivery: every
// Append after says so, and is marked fatal. The server's words come back
// cut short and without the secret (it may echo a password); they may hold
// control characters, which a printer filters for a terminal.
#ifndef TABRIX_TOOLS_IMAP_DELIVERY_H_
#define TABRIX_TOOLS_IMAP_DELIVERY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/account.h"

namespace tabrix_imap {

// The keyword a changed or damaged message carries, so that a mail client
// can find them.
inline constexpr const char* kRecoveredKeyword = "$Recovered";
// The header field that carries the SHA-256 of the bytes of a message
// without a Message-ID (added at its top).
inline constexpr const char* kDigestField = "X-Tabrix-Digest";

struct TlsOptions {
  std::string ca_file;    // trust this file's authorities instead of the system's
  bool insecure = false;  // do not check the server's certificate at all
};

// Where the timeout may be set for a run (whole seconds, 1 and up): for a
// server on a slow link, or a test's that should give up sooner.
inline constexpr const char* kTimeoutVariable = "TABRIX_IMAP_TIMEOUT";

struct DeliveryOptions {
  TlsOptions tls;
  // How long an exchange may go with nothing moving (kTimeoutVariable,
  // when set, overrides it); a reply may take longer by the time what was
  // just sent takes at min_rate.
  int timeout_seconds = 60;
  // Bytes a second an exchange must keep up once the timeout has passed:
  // a large APPEND on a slow link goes through, a trickle does not.
  std::uint64_t min_rate = 1024;
  // The longest line the server may send outside a literal.
  std::uint64_t max_line = std::uint64_t{64} << 10;
  int reconnects = 3;          // per message, after a dropped connection
  int max_reconnections = 10;  // in the whole delivery
  // Connections given up for a missed deadline (nothing moved, or too
  // slowly) that are made again, in the whole delivery: each costs the
  // timeout, so a server that stalls ends the run in minutes.
  int max_timeouts = 2;
  // Asked before a reconnection and between retries: true gives up at once
  // (Ctrl-C), leaving no half message on the server.
  std::function<bool()> stop;
};

struct MessageFlags {
  bool seen = false;
  bool answered = false;
  bool flagged = false;
  bool forwarded = false;  // $Forwarded
  bool recovered = false;  // kRecoveredKeyword: changed or damaged in recovery
};

struct Outgoing {
  // The folder's name in the recovered store (UTF-8), split at its levels
  // (a sub-folder "Archive/2003" is {"Archive", "2003"}).
  std::vector<std::string> folder;
  bool inbox = false;      // the store's Inbox: INBOX (under a prefix, PREFIX/Inbox)
  // The special-use attribute of the account's mailbox it goes to instead
  // ("\\Sent"), where the account has one and no prefix is given; empty:
  // its own mailbox.
  std::string special_use;
  std::string_view bytes;  // the message as it is to be stored
  // Bytes at its top that the tool put there (its recovery field): left out
  // of what tells whether the folder holds the message already.
  std::size_t added = 0;
  std::int64_t unix_time = 0;
  int zone_minutes = 0;  // east of UTC
  MessageFlags flags;
};

enum class Outcome {
  kAppended,
  kAlreadyThere,  // the folder holds it already: not appended again
  kRefused,       // the server said no to this message (size limit, quota...)
  kFailed,        // the connection could not be had back, or a stop was asked
};

struct Delivered {
  Outcome outcome = Outcome::kFailed;
  std::string mailbox;  // the IMAP folder, as the server names it
  std::string words;    // for a person: why it was refused or failed
  // NUL bytes, which a plain IMAP literal cannot carry: sent as they are
  // (the server has BINARY), or each sent as a space (then marked recovered).
  std::uint64_t nul_bytes = 0;
  bool nul_replaced = false;
  // With kFailed: the delivery cannot go on (the server broke a bound, or
  // the connection could not be had back within the run's reconnections);
  // every later Append fails the same way at once. The run ends here.
  bool fatal = false;
};

enum class OpenError {
  kNone,
  kNetwork,  // no connection to the server
  kTimeout,  // the server stalled or kept below the minimum rate
  kTls,      // the certificate is not trusted, or the handshake failed
  kLogin,    // the server refused the password or token
  kServer,   // the server cannot take mail as needed (no folders, ...)
};

class Delivery {
 public:
  // Connects and logs in. Null with *error and *words on failure.
  static std::unique_ptr<Delivery> Open(const Account& account, const Secret& secret,
                                        const DeliveryOptions& options, OpenError* error,
                                        std::string* words);
  ~Delivery();
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Appends one message (creating its folder when missing).
  Delivered Append(const Outgoing& message);

  // What the connection found: the hierarchy separator, BINARY support.
  char separator() const;
  bool binary() const;
  // Words for a person about the connection ("TLS, certificate checked").
  std::string description() const;
  // Connections made again after a drop.
  int reconnections() const;
  // The mailbox the account keeps for a special use ("\\Sent"), if any.
  std::optional<std::string> SpecialMailbox(const std::string& use) const;

 private:
  class Impl;
  explicit Delivery(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_DELIVERY_H_
