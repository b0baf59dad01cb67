// One logged-in IMAP connection, over the IMAP library: the few commands
// delivery needs, each giving back whether the server agreed, said no, or
// the connection was lost.
#ifndef TABRIX_TOOLS_IMAP_SESSION_H_
#define TABRIX_TOOLS_IMAP_SESSION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imap/account.h"
#include "imap/delivery.h"
#include "resume_index.h"
#include "stream_guard.h"

struct mailimap;

namespace tabrix_imap {

struct Reply {
  enum class Kind {
    kOk,
    kNo,      // the server said no to the command
    kLost,    // the connection was lost (or went silent): another may do
    kBroken,  // the server broke a bound (a line, a literal, a reply too large): it
              // would again
  };
  Kind kind = Kind::kOk;
  std::string words;  // the server's words (its secret-free excerpt), or what went wrong
  bool timed_out = false;  // kLost: a deadline was missed
  bool ok() const { return kind == Kind::kOk; }
};

struct AppendRequest {
  std::string_view bytes;
  std::int64_t unix_time = 0;
  int zone_minutes = 0;
  MessageFlags flags;
  bool binary = false;  // as a literal8 (RFC 3516): NUL bytes allowed
};

class Session {
 public:
  static std::unique_ptr<Session> Open(const Account& account, const Secret& secret,
                                       const DeliveryOptions& options, OpenError* error,
                                       std::string* words);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  char separator() const { return separator_; }
  // BINARY with non-synchronising literals: the one way the IMAP library's
  // commands let a literal8 through (see AppendBinary).
  bool binary() const { return binary_; }
  // The account's special-use mailboxes (RFC 6154) as LIST gave them:
  // attribute ("\\Sent") to mailbox name.
  const std::map<std::string, std::string>& special_use() const { return special_use_; }
  bool tls_checked() const { return tls_checked_; }

  // Selects `mailbox`, creating it first when it does not exist.
  Reply Select(const std::string& mailbox, std::uint32_t* exists);
  // Message-IDs, sizes and digests of the selected folder's `exists`
  // messages, asked for kIndexPage messages at a time, each page's reply
  // bounded by the bytes a page of held messages can need.
  Reply Index(std::uint32_t exists, FolderIndex* index);
  Reply Append(const std::string& mailbox, const AppendRequest& request);

  static constexpr std::uint32_t kIndexPage = 256;
  // What the header fields of one held message may take in a page's reply.
  static constexpr std::uint64_t kHeldBytes = std::uint64_t{16} << 10;

 private:
  explicit Session(const DeliveryOptions& options);
  // What a command's exchange may take: its reply's bytes, its literals.
  class Exchange;
  Reply FetchPage(std::uint32_t first, std::uint32_t last, FolderIndex* index,
                  std::uint32_t* answered);
  // The server's words, the secret nowhere in them.
  std::string Words(std::string_view raw) const;
  // Why the connection ended when the guard ended it, else empty.
  Reply Broken(const char* what) const;
  bool Connect(const Account& account, const DeliveryOptions& options, OpenError* error,
               std::string* words);
  bool Login(const Account& account, const Secret& secret, OpenError* error, std::string* words);
  bool OauthBearer(const Account& account, const std::string& token, std::string* words);
  Reply AppendBinary(const std::string& mailbox, const AppendRequest& request);
  Reply Classify(int code, const char* what);
  Reply Lost(const char* what);
  Reply ReadTagged(const char* what);

  // Declared before the connection: the stream it guards goes first.
  std::unique_ptr<StreamGuard> guard_;
  std::vector<std::string> secrets_;  // as sent, in each form
  mailimap* imap_ = nullptr;
  char separator_ = '/';
  bool binary_ = false;
  std::map<std::string, std::string> special_use_;
  bool tls_checked_ = false;
  // The stream is in an unknown state (cut, or stopped mid-command): no
  // LOGOUT, which would wait for a reply that never comes.
  bool lost_ = false;
};

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_SESSION_H_
