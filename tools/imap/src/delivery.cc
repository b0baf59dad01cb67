#include "imap/delivery.h"

#include <algorithm>
#include <map>
#include <chrono>
#include <optional>
#include <thread>
#include <unordered_map>

#include "mailbox_name.h"
#include "message_text.h"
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
    MessageFlags flags;
    std::uint64_t nul_bytes = 0;
    bool nul_replaced = false;
  };

  Prepared Prepare(const Outgoing& message) const;
  bool Known(FolderIndex& index, const Prepared& p) const;
  void Remember(FolderIndex* index, const Prepared& p) const;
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
  return p;
}

namespace {

std::string MatchKey(const std::string& message_id, std::uint64_t size) {
  return message_id + '\0' + std::to_string(size);
}

}  // namespace

bool Delivery::Impl::Known(FolderIndex& index, const Prepared& p) const {
  if (!p.message_id) return index.digests.count(p.digest) != 0;
  const auto it = index.sizes_by_message_id.find(*p.message_id);
  if (it == index.sizes_by_message_id.end()) return false;
  const std::uint64_t exact = p.keyed.size(), crlf = CrlfSize(p.keyed);
  std::size_t held = 0;
  for (std::uint64_t size : it->second) held += size == exact || size == crlf;
  std::size_t& matched = index.matched[MatchKey(*p.message_id, crlf)];
  if (matched >= held) return false;
  ++matched;
  return true;
}

void Delivery::Impl::Remember(FolderIndex* index, const Prepared& p) const {
  if (p.message_id) {
    index->sizes_by_message_id[*p.message_id].push_back(CrlfSize(p.keyed));
    ++index->matched[MatchKey(*p.message_id, CrlfSize(p.keyed))];
  } else {
    index->digests.insert(p.digest);
  }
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
  if (Known(index, p)) {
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
  if (r.ok()) Remember(&index, p);
  return r;
}

bool Delivery::Impl::Reconnect(std::string* words) {
  session_.reset();
  selected_.clear();
  // What the folders hold is asked again: a message may have got in just
  // before the connection dropped.
  indexes_.clear();
  OpenError error = OpenError::kNone;
  session_ = Session::Open(account_, secret_, options_, &error, words);
  if (session_) ++reconnections_;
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
      // A little longer each time: a server that restarts needs a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(250 << std::min(attempt, 4)));
      std::string words;
      if (!Reconnect(&words)) {
        last_words = words;
        continue;
      }
    }
    bool known = false;
    const Reply r = Try(out.mailbox, message, p, &known);
    if (r.kind == Reply::Kind::kLost) {
      last_words = r.words;
      session_.reset();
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
  std::unique_ptr<Session> session = Session::Open(account, secret, options, error, words);
  if (!session) return nullptr;
  return std::unique_ptr<Delivery>(
      new Delivery(std::make_unique<Impl>(account, secret, options, std::move(session))));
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
