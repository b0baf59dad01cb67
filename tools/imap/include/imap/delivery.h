// Recovered messages appended to folders of an IMAP account, each with its
// date as INTERNALDATE and its flags, and each at most once: a message the
// folder already holds (the same Message-ID and size, or for a message
// without one the digest this class records in kDigestField) is not
// appended again, so an interrupted run can simply be run again.
//
// One connection at a time. When it drops, the next message reconnects (a
// few times, waiting a little longer each time) and first checks whether the
// message got in before the drop. A message the server refuses (too large,
// over quota) is named in its outcome and the next one is tried.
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

struct DeliveryOptions {
  TlsOptions tls;
  int timeout_seconds = 60;  // for one network operation
  int reconnects = 3;        // per message, after a dropped connection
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
};

enum class OpenError {
  kNone,
  kNetwork,  // no connection to the server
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
