#include "imap/delivery.h"

#include <algorithm>
#include <map>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_map>

#include "mailbox_name.h"
#include "message_text.h"
#include "resume_index.h"
#include "session.h"

namespace tabrix_imap {

class Delivery::Impl {
 public:
  Impl(Account account, Secret secret, DeliveryOptions options, std::unique_ptr<Session> session)
      : account_(std::move(account)),
        secret_(std::move(secret)),
        options_(std::move(options)),
        session_(std::move(session)),
        separator_(session_->separator()),
        binary_(session_->binary()),
        tls_checked_(session_->tls_checked()),
        special_use_(session_->special_use()) {}

  Delivered Append(const Outgoing& message);

  struct Prepared {
    std::string_view original;  // the caller's bytes
    std::string owned;          // when the bytes had to change
    bool changed = false;
    // What is sent.
    std::string_view bytes() const { return changed ? std::string_view(owned) : original; }
    std::optional<std::string> message_id;
    std::string digest;  // for a message without a Message-ID
    // The bytes that make the key: the message less the tool's own lines.
    std::string_view keyed;
    ResumeKey key;  // what the folder knows it by
    MessageFlags flags;
    std::uint64_t nul_bytes = 0;
    bool nul_replaced = false;
  };

  Prepared Prepare(const Outgoing& message) const;
  // One try on the current connection.
  Reply Try(const std::string& mailbox, const Outgoing& message, const Prepared& p, bool* known);
  bool Reconnect(std::string* words);
  bool Stopped() const { return options_.stop && options_.stop(); }

  Account account_;
  Secret secret_;
  DeliveryOptions options_;
  std::unique_ptr<Session> session_;
  // What the first connection found; a reconnection goes to the same server.
  char separator_;
  bool binary_;
  bool tls_checked_;
  std::map<std::string, std::string> special_use_;
  int reconnections_ = 0;
  int reconnect_attempts_ = 0;
  int timeouts_ = 0;
  // Counts a missed deadline; true once there were more than the run allows.
  bool OneTimeoutTooMany() { return ++timeouts_ > options_.max_timeouts; }
  // Set once the delivery cannot go on: why.
  std::optional<std::string> ended_;
  std::string selected_;
  std::unordered_map<std::string, FolderIndex> indexes_;
};

Delivery::Impl::Prepared Delivery::Impl::Prepare(const Outgoing& message) const {
  Prepared p;
  p.original = message.bytes;
  p.keyed = message.bytes.substr(std::min(message.added, message.bytes.size()));
  p.flags = message.flags;
  p.message_id = HeaderValue(message.bytes, "Message-ID");
  p.nul_bytes =
      static_cast<std::uint64_t>(std::count(message.bytes.begin(), message.bytes.end(), '\0'));
  if (!p.message_id) {
    // Of the message less the tool's own lines, as the key is.
    p.digest = Sha256Hex(p.keyed);
    p.owned = WithFieldOnTop(message.bytes, kDigestField, p.digest);
    p.changed = true;
  }
  if (p.nul_bytes != 0 && !binary_) {
    // A plain literal cannot carry NUL: a space keeps every line and every
    // later byte where it was, and a decoder of base64 skips it.
    if (!p.changed) p.owned.assign(message.bytes);
    p.changed = true;
    std::replace(p.owned.begin(), p.owned.end(), '\0', ' ');
    p.nul_replaced = true;
    p.flags.recovered = true;
  }
  p.key = KeyOf(p.keyed, p.message_id, p.digest);
  return p;
}

Reply Delivery::Impl::Try(const std::string& mailbox, const Outgoing& message, const Prepared& p,
                          bool* known) {
  *known = false;
  if (selected_ != mailbox) {
    std::uint32_t exists = 0;
    Reply r = session_->Select(mailbox, &exists);
    if (!r.ok()) return r;
    if (indexes_.count(mailbox) == 0) {
      FolderIndex index;
      r = session_->Index(exists, &index);
      if (!r.ok()) return r;
      indexes_[mailbox] = std::move(index);
    }
    // Only with its index known: nothing is appended unchecked.
    selected_ = mailbox;
  }
  FolderIndex& index = indexes_[mailbox];
  if (index.Known(p.key)) {
    *known = true;
    return Reply();
  }
  AppendRequest request;
  request.bytes = p.bytes();
  request.unix_time = message.unix_time;
  request.zone_minutes = message.zone_minutes;
  request.flags = p.flags;
  request.binary = p.nul_bytes != 0 && binary_;
  Reply r = session_->Append(mailbox, request);
  if (r.ok()) index.Remember(p.key);
  return r;
}

bool Delivery::Impl::Reconnect(std::string* words) {
  session_.reset();
  selected_.clear();
  // What the folders hold is asked again: a message may have got in just
  // before the connection dropped.
  indexes_.clear();
  ++reconnect_attempts_;
  OpenError error = OpenError::kNone;
  session_ = Session::Open(account_, secret_, options_, &error, words);
  if (session_) ++reconnections_;
  // A server that broke a bound would break it again; one that stalls
  // costs the timeout each time.
  if (!session_ && (error == OpenError::kServer ||
                    (error == OpenError::kTimeout && OneTimeoutTooMany()))) {
    ended_ = *words;
  }
  return session_ != nullptr;
}

Delivered Delivery::Impl::Append(const Outgoing& message) {
  Delivered out;
  // Under a prefix everything stays under it: the recovered mail apart.
  const auto special = message.special_use.empty() || !account_.prefix.empty()
                           ? special_use_.end()
                           : special_use_.find(message.special_use);
  out.mailbox = special != special_use_.end()
                    ? special->second
                    : MailboxFor(message.folder, message.inbox, account_.prefix, separator_);
  const auto end = [&](std::string why) {
    ended_ = why;
    out.outcome = Outcome::kFailed;
    out.fatal = true;
    out.words = std::move(why);
    return out;
  };
  if (ended_) return end(*ended_);
  const Prepared p = Prepare(message);
  out.nul_bytes = p.nul_bytes;
  out.nul_replaced = p.nul_replaced;
  std::string last_words;
  for (int attempt = 0; attempt <= options_.reconnects; ++attempt) {
    if (!session_) {
      if (Stopped()) {
        out.outcome = Outcome::kFailed;
        out.words = "stopped (what got in before the stop, the next run finds)";
        return out;
      }
      if (reconnect_attempts_ >= options_.max_reconnections) {
        return end("the connection to " + account_.host + " was lost " +
                   std::to_string(reconnect_attempts_ + 1) + " times; giving up (" +
                   last_words + ")");
      }
      // A little longer each time: a server that restarts needs a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(250 << std::min(attempt, 4)));
      std::string words;
      if (!Reconnect(&words)) {
        if (ended_) return end("giving up on " + account_.host + ": " + words);
        last_words = words;
        continue;
      }
    }
    bool known = false;
    const Reply r = Try(out.mailbox, message, p, &known);
    if (r.kind == Reply::Kind::kBroken) {
      session_.reset();
      return end("giving up on " + account_.host + ", which broke a bound " + r.words);
    }
    if (r.kind == Reply::Kind::kLost) {
      last_words = r.words;
      session_.reset();
      if (r.timed_out && OneTimeoutTooMany()) {
        return end("giving up on " + account_.host + ": " + r.words + " (" +
                   std::to_string(timeouts_) + " times)");
      }
      continue;
    }
    if (r.kind == Reply::Kind::kNo) {
      out.outcome = Outcome::kRefused;
      out.words = "the server refused it: " + r.words;
      return out;
    }
    out.outcome = known ? Outcome::kAlreadyThere : Outcome::kAppended;
    return out;
  }
  out.outcome = Outcome::kFailed;
  out.words = "the connection to " + account_.host + " was lost and could not be had back (" +
              last_words + ")";
  return out;
}

std::unique_ptr<Delivery> Delivery::Open(const Account& account, const Secret& secret,
                                         const DeliveryOptions& options, OpenError* error,
                                         std::string* words) {
  *error = OpenError::kNone;
  DeliveryOptions effective = options;
  if (const char* timeout = std::getenv(kTimeoutVariable); timeout != nullptr) {
    char* end = nullptr;
    const long seconds = std::strtol(timeout, &end, 10);
    if (end != timeout && *end == '\0' && seconds >= 1 && seconds <= 86400) {
      effective.timeout_seconds = static_cast<int>(seconds);
    }
  }
  std::unique_ptr<Session> session = Session::Open(account, secret, effective, error, words);
  if (!session) return nullptr;
  return std::unique_ptr<Delivery>(
      new Delivery(std::make_unique<Impl>(account, secret, effective, std::move(session))));
}

Delivery::Delivery(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Delivery::~Delivery() = default;

Delivered Delivery::Append(const Outgoing& message) { return impl_->Append(message); }
char Delivery::separator() const { return impl_->separator_; }
bool Delivery::binary() const { return impl_->binary_; }
int Delivery::reconnections() const { return impl_->reconnections_; }
std::optional<std::string> Delivery::SpecialMailbox(const std::string& use) const {
  const auto it = impl_->special_use_.find(use);
  if (it == impl_->special_use_.end()) return std::nullopt;
  return it->second;
}

std::string Delivery::description() const {
  const Account& a = impl_->account_;
  std::string out = a.user + "@" + a.host + ":" + std::to_string(a.port);
  if (!a.tls) return out + ", unencrypted (this machine only)";
  return out + (impl_->tls_checked_ ? ", TLS, certificate checked"
                                    : ", TLS, CERTIFICATE NOT CHECKED (--insecure)");
}

}  // namespace tabrix_imap
