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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "imap/account.h"
#include "imap/delivery.h"

struct mailimap;

namespace tabrix_imap {

struct Reply {
  enum class Kind { kOk, kNo, kLost };
  Kind kind = Kind::kOk;
  std::string words;  // the server's words, or what went wrong
  bool ok() const { return kind == Kind::kOk; }
};

// What a folder holds, as far as resuming needs it.
struct FolderIndex {
  std::unordered_map<std::string, std::vector<std::uint64_t>> sizes_by_message_id;
  std::unordered_set<std::string> digests;
  // How many of the held messages of one Message-ID and size this run has
  // matched or appended: two copies of one message in a folder (a live one
  // and its repaired deleted copy) are two messages, and each held one
  // accounts for one of them only.
  std::unordered_map<std::string, std::size_t> matched;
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
  // Message-IDs, sizes and digests of the selected folder's `exists` messages.
  Reply Index(std::uint32_t exists, FolderIndex* index);
  Reply Append(const std::string& mailbox, const AppendRequest& request);

 private:
  Session() = default;
  bool Connect(const Account& account, const DeliveryOptions& options, OpenError* error,
               std::string* words);
  bool Login(const Account& account, const Secret& secret, OpenError* error, std::string* words);
  bool OauthBearer(const Account& account, const std::string& token, std::string* words);
  Reply AppendBinary(const std::string& mailbox, const AppendRequest& request);
  Reply Classify(int code, const char* what);
  Reply Lost(const char* what);
  Reply ReadTagged(const char* what);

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
