/*
 * Holds one IMAP connection on top of libetpan, from the TCP connect to the logout. Open connects,
 * checks the certificate, logs in and learns the server's abilities, separator and special
 * folders; after that Select, Index and Append work on mailboxes. Each exchange runs under the
 * StreamGuard, which bounds what a server may send and how slowly. Results pass through Classify,
 * Lost and Broken, which tell a refusal, after which the connection goes on, from a lost
 * connection. lost_ records the latter and decides how the destructor closes.
 */
#include "session.h"

#include <arpa/inet.h>
#include <libetpan/libetpan.h>
#include <nettle/base64.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "message_text.h"
#include "server_words.h"
#include "tcp_connect.h"
#include "tls_check.h"

namespace tabrix_imap {
namespace {

bool IsIpAddress(const std::string& host) {
  // 16 bytes hold an IPv6 address, the longer of the two kinds.
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Server Name Indication: servers with several names pick the certificate by it.
void SetServerName(struct mailstream_ssl_context* context, void* data) {
  auto* host = static_cast<std::string*>(data);
  // SNI carries host names only, so a literal address is not sent. data points to a string of
  // Connect, which lives until the handshake is over.
  if (!IsIpAddress(*host))
    mailstream_ssl_set_server_name(context, const_cast<char*>(host->c_str()));
}

std::string Base64(std::string_view in) {
  // The raw length counts the padding but no closing NUL, so the string has exactly the encoded
  // size: 1 byte gives 4 characters.
  std::string out(BASE64_ENCODE_RAW_LENGTH(in.size()), '\0');
  base64_encode_raw(out.data(), in.size(), reinterpret_cast<const std::uint8_t*>(in.data()));
  return out;
}

// The server's words in a tagged reply: "[CODE] text".
std::string ReplyText(const mailimap_resp_text* text) {
  if (text == nullptr || text->rsp_text == nullptr) return "";
  return text->rsp_text;
}

bool IsLostCode(int code) {
  // After these codes it is unknown where in the stream the next reply begins, or there is no
  // stream any more. A parse error belongs here for that reason, though the socket may still be
  // open. Other codes are taken as a refusal by the server.
  return code == MAILIMAP_ERROR_STREAM || code == MAILIMAP_ERROR_PARSE ||
         code == MAILIMAP_ERROR_FATAL || code == MAILIMAP_ERROR_CONNECTION_REFUSED ||
         code == MAILIMAP_ERROR_SSL || code == MAILIMAP_ERROR_BAD_STATE;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Inside an IMAP quoted string a quote or backslash needs a backslash before it: a"b is sent
    // as "a\"b".
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

struct DateFields {
  int day, month, year, hour, minute, second, zone;  // zone as +hhmm reads, e.g. -500
};

DateFields DateOf(std::int64_t unix_time, int zone_minutes) {
  // The time is shifted by the zone first and then split as if it were UTC, which gives the
  // sender's local clock without using this machine's zone. Time 0 with -300 minutes becomes 31
  // December 1969, 19:00.
  const std::time_t local = static_cast<std::time_t>(unix_time + std::int64_t{zone_minutes} * 60);
  std::tm tm{};
  gmtime_r(&local, &tm);
  const int a = zone_minutes < 0 ? -zone_minutes : zone_minutes;
  // Minutes are turned into the digits of +hhmm: 330 gives 5 * 100 + 30 = 530, and -300 gives
  // -500.
  const int zone = (zone_minutes < 0 ? -1 : 1) * (a / 60 * 100 + a % 60);
  return {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, zone};
}

mailimap_flag_list* FlagList(const MessageFlags& f) {
  // The caller owns the list and frees it. The keywords are duplicated because the list frees them
  // with itself, which a string constant would not survive.
  mailimap_flag_list* list = mailimap_flag_list_new_empty();
  if (f.seen) mailimap_flag_list_add(list, mailimap_flag_new_seen());
  if (f.answered) mailimap_flag_list_add(list, mailimap_flag_new_answered());
  if (f.flagged) mailimap_flag_list_add(list, mailimap_flag_new_flagged());
  if (f.forwarded) {
    mailimap_flag_list_add(list, mailimap_flag_new_flag_keyword(strdup("$Forwarded")));
  }
  if (f.recovered)
    mailimap_flag_list_add(list, mailimap_flag_new_flag_keyword(strdup(kRecoveredKeyword)));
  return list;
}

std::string FlagText(const MessageFlags& f) {
  // The same flags as FlagList, written out for the command that AppendBinary composes itself; a
  // flag added to one belongs in the other too. No flags give "()", an empty list.
  std::string out;
  const auto add = [&](const char* flag) {
    if (!out.empty()) out.push_back(' ');
    out += flag;
  };
  if (f.seen) add("\\Seen");
  if (f.answered) add("\\Answered");
  if (f.flagged) add("\\Flagged");
  if (f.forwarded) add("$Forwarded");
  if (f.recovered) add(kRecoveredKeyword);
  return "(" + out + ")";
}

// What an exchange may take where its command does not say more: a
// greeting, a capability list, a folder list, a tagged reply.
constexpr std::uint64_t kReplyBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kLiteralBytes = std::uint64_t{64} << 10;
// A listing of every folder of an account: thousands of folders at most.
constexpr std::uint64_t kListBytes = std::uint64_t{16} << 20;

// The password as LOGIN sends it in a quoted string, where that differs.
std::string QuotedForm(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// One exchange with the server under the guard's bounds, from the command
// to its reply.
class Session::Exchange {
 public:
  // The bounds hold from construction to destruction, so the scope of the object is the extent of
  // the exchange, and an early return ends it as well. A session without a guard runs unbounded.
  Exchange(const Session& s, std::uint64_t reply_bytes = kReplyBytes,
           std::uint64_t literal_bytes = kLiteralBytes)
      : guard_(s.guard_.get()) {
    if (guard_ != nullptr) guard_->Begin(reply_bytes, literal_bytes);
  }
  ~Exchange() {
    if (guard_ != nullptr) guard_->End();
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

 private:
  StreamGuard* guard_;
};

Session::Session(const DeliveryOptions& options) {
  StreamLimits limits;
  // Values below 1 are raised to 1, so that a timeout or rate of 0 does not reach the guard.
  limits.idle_seconds = std::max(1, options.timeout_seconds);
  limits.min_rate = std::max<std::uint64_t>(1, options.min_rate);
  limits.max_line = options.max_line;
  guard_ = std::make_unique<StreamGuard>(limits);
}

std::string Session::Words(std::string_view raw) const { return ServerWords(raw, secrets_); }

Reply Session::Broken(const char* what) const {
  // An ok reply means that the guard stopped nothing. Callers then keep their own account of what
  // went wrong.
  if (!guard_ || guard_->breach() == StreamGuard::Breach::kNone) return Reply();
  Reply r;
  // A server that broke a bound gives kBroken; any other breach is a lost connection and is marked
  // as timed out.
  r.kind = guard_->breach_is_the_servers() ? Reply::Kind::kBroken : Reply::Kind::kLost;
  r.timed_out = r.kind == Reply::Kind::kLost;
  r.words = std::string("during ") + what + ": " + Words(guard_->words());
  return r;
}

std::unique_ptr<Session> Session::Open(const Account& account, const Secret& secret,
                                       const DeliveryOptions& options, OpenError* error,
                                       std::string* words) {
  std::unique_ptr<Session> s(new Session(options));
  // Set before anything is read from the server, so that its words are cleared of the password in
  // both forms from the first reply on.
  s->secrets_ = {secret.value, QuotedForm(secret.value)};
  // What broke a bound says so; anything else keeps the step's own words.
  const auto broken = [&](const char* what) {
    const Reply r = s->Broken(what);
    if (r.ok()) return false;
    *error = r.kind == Reply::Kind::kBroken ? OpenError::kServer : OpenError::kTimeout;
    *words = r.words;
    s->lost_ = true;
    return true;
  };
  // A step that fails has filled in error and words itself. broken replaces them when a breach of
  // the guard was the real cause; its result does not matter here, as nullptr is returned either
  // way.
  if (!s->Connect(account, options, error, words)) {
    broken("the greeting");
    return nullptr;
  }
  if (!s->Login(account, secret, error, words)) {
    broken("the login");
    return nullptr;
  }
  // The capabilities after login are the ones that count (BINARY among them).
  mailimap_capability_data* caps = nullptr;
  {
    Exchange x(*s);
    if (mailimap_capability(s->imap_, &caps) == MAILIMAP_NO_ERROR && caps != nullptr)
      mailimap_capability_data_free(caps);
  }
  if (broken("CAPABILITY")) return nullptr;
  // Both are needed, since AppendBinary sends a literal8 and does not wait for the server to ask
  // for it.
  s->binary_ = mailimap_has_extension(s->imap_, const_cast<char*>("BINARY")) &&
               mailimap_has_extension(s->imap_, const_cast<char*>("LITERAL+"));
  clist* list = nullptr;
  {
    Exchange x(*s);
    // LIST with an empty pattern asks for the hierarchy separator, not for folders.
    if (mailimap_list(s->imap_, "", "", &list) == MAILIMAP_NO_ERROR && list != nullptr) {
      if (!clist_isempty(list)) {
        auto* first = static_cast<mailimap_mailbox_list*>(clist_content(clist_begin(list)));
        // A server without a hierarchy gives no separator; separator_ then keeps the value it had.
        if (first->mb_delimiter != '\0') s->separator_ = first->mb_delimiter;
      }
      mailimap_list_result_free(list);
    }
  }
  if (broken("LIST")) return nullptr;
  // Where the account keeps sent mail, drafts and deleted mail: a listing
  // of every folder, which may be long, within a reply of kListBytes.
  list = nullptr;
  {
    Exchange x(*s, kListBytes);
    // A refusal here is not an error: the session opens without special folders. Only a breach of
    // the guard's bounds, tested below, makes Open fail.
    if (mailimap_list(s->imap_, "", "*", &list) == MAILIMAP_NO_ERROR && list != nullptr) {
      for (clistiter* it = clist_begin(list); it != nullptr; it = clist_next(it)) {
        auto* box = static_cast<mailimap_mailbox_list*>(clist_content(it));
        if (box->mb_flag == nullptr || box->mb_flag->mbf_oflags == nullptr ||
            box->mb_name == nullptr)
          continue;
        for (clistiter* f = clist_begin(box->mb_flag->mbf_oflags); f != nullptr;
             f = clist_next(f)) {
          auto* flag = static_cast<mailimap_mbx_list_oflag*>(clist_content(f));
          if (flag->of_type != MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT || flag->of_flag_ext == nullptr)
            continue;
          // The library gives the flag without its backslash, which is put back for the
          // comparison. The spelling must match exactly.
          const std::string use = std::string("\\") + flag->of_flag_ext;
          if (use == "\\Sent" || use == "\\Drafts" || use == "\\Trash") {
            s->special_use_.emplace(use, box->mb_name);
          }
        }
      }
      mailimap_list_result_free(list);
    }
  }
  if (broken("LIST")) return nullptr;
  return s;
}

Session::~Session() {
  if (imap_ == nullptr) return;
  if (imap_->imap_stream != nullptr) {
    // A LOGOUT needs a stream on which commands and replies are still in step. After a loss or a
    // breach the connection is closed without one.
    if (lost_ || (guard_ && guard_->breach() != StreamGuard::Breach::kNone)) {
      // Closing is all: the server drops a command it did not get whole.
      mailstream_close(imap_->imap_stream);
      // The stream is freed by the close; without this, mailimap_free would find the stale pointer
      // and use it.
      imap_->imap_stream = nullptr;
    } else {
      // The logout is bounded too, so a server that does not answer cannot hold up the end of the
      // run.
      Exchange x(*this);
      mailimap_logout(imap_);
    }
  }
  mailimap_free(imap_);
}

bool Session::Connect(const Account& account, const DeliveryOptions& options, OpenError* error,
                      std::string* words) {
  imap_ = mailimap_new(0, nullptr);
  if (imap_ == nullptr) {
    *error = OpenError::kNetwork;
    *words = "out of memory";
    return false;
  }
  const int timeout = std::max(1, options.timeout_seconds);
  mailimap_set_timeout(imap_, timeout);
  const std::string where = account.host + ":" + std::to_string(account.port);
  // A copy that can be changed, because the callback's data pointer is not const. It must stay
  // alive until the handshake below is done.
  std::string host = account.host;
  // The connection is made here rather than by the IMAP library, so that
  // the guard stands between it and the socket before the greeting is read.
  std::string why;
  const int fd = TcpConnect(host, account.port, timeout, &why);
  if (fd < 0) {
    *error = OpenError::kNetwork;
    *words = "cannot connect to " + where + " (no IMAP server answers there: " + why + ")";
    return false;
  }
  // The TLS handshake is bounded as a whole by the timeout (the TLS library's).
  mailstream* stream =
      account.tls ? mailstream_ssl_open_with_callback_timeout(fd, timeout, SetServerName, &host)
                  : mailstream_socket_open_timeout(fd, timeout);
  // Without a stream nothing has taken over the socket, so it is closed here. From here on closing
  // the stream closes the socket as well.
  if (stream == nullptr) {
    ::close(fd);
    *error = account.tls ? OpenError::kTls : OpenError::kNetwork;
    *words = account.tls ? "the TLS handshake with " + where + " failed (is it an imaps:// port?)"
                         : "cannot connect to " + where;
    return false;
  }
  // Must succeed before the first byte of the greeting is read, or that exchange would run without
  // bounds.
  if (!guard_->Install(stream)) {
    mailstream_close(stream);
    *error = OpenError::kNetwork;
    *words = "out of memory";
    return false;
  }
  int r;
  {
    // The greeting: one line, not a stream without end.
    Exchange x(*this);
    r = mailimap_connect(imap_, stream);  // closes the stream when it fails
  }
  // Both kinds of greeting are accepted, one that asks for a login and one from a server that
  // regards the client as authenticated. Anything else is no usable IMAP server.
  if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
    *error = OpenError::kNetwork;
    *words = "no IMAP greeting from " + where;
    return false;
  }
  if (!account.tls) return true;
  std::vector<std::string> chain;
  if (carray* certs = mailstream_get_certificate_chain(imap_->imap_stream); certs != nullptr) {
    for (unsigned i = 0; i < carray_count(certs); ++i) {
      auto* der = static_cast<MMAPString*>(carray_get(certs, i));
      // Copied with its length, since DER holds NUL bytes and the library's chain is freed right
      // after the loop.
      chain.emplace_back(der->str, der->len);
    }
    mailstream_certificate_chain_free(certs);
  }
  // Returns before tls_checked_ is set, so a connection made with --insecure is not recorded as
  // checked.
  if (options.tls.insecure) return true;
  // An empty string means that the certificate was accepted. Open calls Login only when Connect
  // has succeeded, so a certificate found wanting ends the session before the password is sent.
  const std::string problem = CheckServerCertificate(chain, account.host, options.tls.ca_file);
  if (!problem.empty()) {
    *error = OpenError::kTls;
    *words = where + ": " + problem +
             " (--ca-file FILE trusts another authority; --insecure skips the check)";
    return false;
  }
  tls_checked_ = true;
  return true;
}

bool Session::Login(const Account& account, const Secret& secret, OpenError* error,
                    std::string* words) {
  mailimap_capability_data* caps = nullptr;
  {
    Exchange x(*this);
    if (mailimap_capability(imap_, &caps) == MAILIMAP_NO_ERROR && caps != nullptr)
      mailimap_capability_data_free(caps);
  }
  // Leaves error and words unset on purpose: Open calls broken after a failed login and fills them
  // from the same breach. A plain refusal of CAPABILITY does not stop the login.
  if (!Broken("CAPABILITY").ok()) return false;
  // Every exchange of the login is under the guard.
  Exchange x(*this);
  *error = OpenError::kLogin;
  // OAUTHBEARER goes first where the server offers both. If it is refused, XOAUTH2 is not tried as
  // well.
  if (secret.kind == Secret::Kind::kBearerToken) {
    std::string why;
    if (mailimap_has_authentication(imap_, const_cast<char*>("OAUTHBEARER"))) {
      if (OauthBearer(account, secret.value, &why)) return true;
    } else if (mailimap_has_authentication(imap_, const_cast<char*>("XOAUTH2"))) {
      if (mailimap_oauth2_authenticate(imap_, account.user.c_str(), secret.value.c_str()) ==
          MAILIMAP_NO_ERROR)
        return true;
      why = Words(imap_->imap_response != nullptr ? imap_->imap_response : "");
    } else {
      *words = "the server takes no OAuth2 token (it offers neither OAUTHBEARER nor XOAUTH2)";
      return false;
    }
    *words = "the server refused the OAuth2 token for " + account.user +
             (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  const int r = mailimap_login(imap_, account.user.c_str(), secret.value.c_str());
  if (r == MAILIMAP_NO_ERROR) return true;
  if (IsLostCode(r)) {
    // Keeps the destructor from sending a LOGOUT down a dead connection, and the error is changed
    // from kLogin, so that the user is not told that the password was wrong.
    lost_ = true;
    *error = OpenError::kNetwork;
    *words = "the connection was lost while logging in";
    return false;
  }
  // The reply goes through Words because a server may repeat the password in it.
  const std::string why = Words(imap_->imap_response != nullptr ? imap_->imap_response : "");
  *words =
      "the server refused the password for " + account.user + (why.empty() ? "" : " (" + why + ")");
  return false;
}

// SASL OAUTHBEARER (RFC 7628) with its initial response. The IMAP library
// has XOAUTH2 only, so the command is sent over its stream and its reply read
// by its own parser.
bool Session::OauthBearer(const Account& account, const std::string& token, std::string* words) {
  std::string user;
  // A comma ends the user name in this header and an equals sign begins an escape, so both are
  // escaped: "a,b=c" becomes "a=2Cb=3Dc".
  for (char c : account.user) {
    if (c == ',') {
      user += "=2C";
    } else if (c == '=') {
      user += "=3D";
    } else {
      user.push_back(c);
    }
  }
  // kSoh apart: "\x01a..." would be read as one longer hex escape.
  static constexpr char kSoh = '\x01';
  // The fields are separated by the byte 0x01 and the message ends with two of them. The user
  // stands in the part before the first one.
  const std::string gs2 = "n,a=" + user + "," + kSoh + "host=" + account.host + kSoh +
                          "port=" + std::to_string(account.port) + kSoh + "auth=Bearer " + token +
                          kSoh + kSoh;
  const std::string command = "AUTHENTICATE OAUTHBEARER " + Base64(gs2) + "\r\n";
  // The tag is the library's own, so that its parser can match the reply. The writes are buffered,
  // and the flush is what sends them.
  if (mailimap_send_current_tag(imap_) != MAILIMAP_NO_ERROR ||
      mailstream_write(imap_->imap_stream, command.data(), command.size()) < 0 ||
      mailstream_flush(imap_->imap_stream) < 0) {
    lost_ = true;
    *words = "the connection was lost";
    return false;
  }
  const char* line = mailimap_read_line(imap_);
  if (line == nullptr) {
    lost_ = true;
    *words = "the connection was lost";
    return false;
  }
  if (line[0] == '+') {
    // A failure comes as a challenge with the error; the client answers with
    // a lone 0x01 and the server then says NO.
    static constexpr char kDummy[] = "AQ==\r\n";
    // The array's closing NUL is not sent, hence the size less one. The line read afterwards is
    // the one that the parser below works on.
    if (mailstream_write(imap_->imap_stream, kDummy, sizeof kDummy - 1) < 0 ||
        mailstream_flush(imap_->imap_stream) < 0 || mailimap_read_line(imap_) == nullptr) {
      lost_ = true;
      *words = "the connection was lost";
      return false;
    }
  }
  mailimap_response* response = nullptr;
  if (mailimap_parse_response(imap_, &response) != MAILIMAP_NO_ERROR || response == nullptr) {
    lost_ = true;
    *words = "the server's reply cannot be read";
    return false;
  }
  // Stays false unless a tagged OK arrives. A reply that ends the connection instead of answering
  // the tag is thus a failed login.
  bool ok = false;
  const mailimap_response_done* done = response->rsp_resp_done;
  if (done != nullptr && done->rsp_type == MAILIMAP_RESP_DONE_TYPE_TAGGED) {
    const mailimap_resp_cond_state* state = done->rsp_data.rsp_tagged->rsp_cond_state;
    ok = state->rsp_type == MAILIMAP_RESP_COND_STATE_OK;
    if (!ok) *words = Words(ReplyText(state->rsp_text));
  }
  mailimap_response_free(response);
  // The library sets this state in its own login calls, which were bypassed here. Without it, its
  // later commands such as SELECT would be turned down as sent in the wrong state.
  if (ok) imap_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
  return ok;
}

Reply Session::Lost(const char* what) {
  // Set before anything else, so that the destructor closes without LOGOUT whichever of the two
  // replies is returned.
  lost_ = true;
  // The guard's words where it ended the connection: why, and what the
  // server sent.
  if (Reply broken = Broken(what); !broken.ok()) return broken;
  return Reply{Reply::Kind::kLost, std::string("the connection was lost during ") + what};
}

Reply Session::Classify(int code, const char* what) {
  Reply reply;
  if (code == MAILIMAP_NO_ERROR) return reply;
  // Tested before the refusal, because a lost connection has no fresh reply and the library's last
  // response would be an older command's.
  if (IsLostCode(code)) return Lost(what);
  reply.kind = Reply::Kind::kNo;
  reply.words = imap_->imap_response != nullptr && *imap_->imap_response != '\0'
                    ? Words(imap_->imap_response)
                    : std::string("the server refused ") + what;
  return reply;
}

Reply Session::Select(const std::string& mailbox, std::uint32_t* exists) {
  const auto select = [&] {
    Exchange x(*this);
    return mailimap_select(imap_, mailbox.c_str());
  };
  int r = select();
  // The mailbox is created only when the server answered and refused to open it. A lost connection
  // skips this and goes to Classify below, since a CREATE would fail on it as well.
  if (r != MAILIMAP_NO_ERROR && !IsLostCode(r)) {
    int created;
    {
      Exchange x(*this);
      created = mailimap_create(imap_, mailbox.c_str());
    }
    if (created != MAILIMAP_NO_ERROR) {
      Reply reply = Classify(created, "CREATE");
      // The name of the failing step is put in front of a refusal only; a loss already names its
      // command.
      if (reply.kind == Reply::Kind::kNo) reply.words = "cannot create it: " + reply.words;
      return reply;
    }
    // Creating a mailbox does not select it, so it is opened again, in an exchange with fresh
    // bounds.
    r = select();
  }
  Reply reply = Classify(r, "SELECT");
  if (reply.ok()) {
    *exists = imap_->imap_selection_info != nullptr ? imap_->imap_selection_info->sel_exists : 0;
  } else if (reply.kind == Reply::Kind::kNo) {
    reply.words = "cannot open it: " + reply.words;
  }
  return reply;
}

Reply Session::Index(std::uint32_t exists, FolderIndex* index) {
  *index = FolderIndex();
  // By message numbers, which are dense where UIDs need not be: a page of
  // kIndexPage numbers asks for kIndexPage messages.
  for (std::uint64_t first = 1; first <= exists; first += kIndexPage) {
    const std::uint64_t last = std::min<std::uint64_t>(exists, first + kIndexPage - 1);
    std::uint32_t answered = 0;
    const Reply r = FetchPage(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
                              index, &answered);
    // The index then holds the pages read so far and is not complete.
    if (!r.ok()) return r;
    // Fewer than asked: the folder holds no more than that (it said more,
    // or some were expunged meanwhile).
    if (answered < last - first + 1) break;
  }
  return Reply();
}

Reply Session::FetchPage(std::uint32_t first, std::uint32_t last, FolderIndex* index,
                         std::uint32_t* answered) {
  *answered = 0;
  clist* names = clist_new();
  // The names are duplicated because ownership passes on: the list to the section, the section to
  // the fetch type, which frees them all together.
  clist_append(names, strdup("Message-ID"));
  clist_append(names, strdup(kDigestField));
  clist_append(names, strdup(kRecoveryFieldName));
  mailimap_section* section = mailimap_section_new_header_fields(mailimap_header_list_new(names));
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
  // The peek form reads the header fields without setting \Seen on the account's messages.
  mailimap_fetch_type_new_fetch_att_list_add(type,
                                             mailimap_fetch_att_new_body_peek_section(section));
  mailimap_set* set = mailimap_set_new_interval(first, last);
  clist* result = nullptr;
  // Takes first to be no greater than last. Widened before the subtraction, so that the product
  // with kHeldBytes below is reckoned in 64 bits too.
  const std::uint64_t count = std::uint64_t{last} - first + 1;
  int r;
  {
    // The page's reply holds its messages' few fields and sizes; a server
    // that sends more is not taken at its word.
    Exchange x(*this, count * kHeldBytes + kLiteralBytes, kHeldBytes);
    r = mailimap_fetch(imap_, set, type, &result);
  }
  // The request is freed before the result is looked at, so that success and failure both pass
  // here.
  mailimap_set_free(set);
  mailimap_fetch_type_free(type);
  Reply reply = Classify(r, "FETCH");
  if (!reply.ok()) return reply;
  for (clistiter* it = clist_begin(result); it != nullptr; it = clist_next(it)) {
    auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
    // A server may report on other messages unasked. Counting them could hide a short page from
    // Index and would add a message twice.
    if (att->att_number < first || att->att_number > last) continue;  // not asked for
    ++*answered;
    std::uint64_t size = 0;
    std::string_view header;
    for (clistiter* i = clist_begin(att->att_list); i != nullptr; i = clist_next(i)) {
      auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
      // Flags come as dynamic items; size and header fields are static ones.
      if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC) continue;
      const mailimap_msg_att_static* st = item->att_data.att_static;
      if (st->att_type == MAILIMAP_MSG_ATT_RFC822_SIZE) {
        size = st->att_data.att_rfc822_size;
      } else if (st->att_type == MAILIMAP_MSG_ATT_BODY_SECTION &&
                 st->att_data.att_body_section->sec_body_part != nullptr) {
        // A view into the fetch result, not a copy, so the message must be added to the index
        // before the result is freed below.
        header = std::string_view(st->att_data.att_body_section->sec_body_part,
                                  st->att_data.att_body_section->sec_length);
      }
    }
    // A message for which the server gave no header fields adds nothing here, though it counts as
    // answered.
    index->AddHeld(header, size);
  }
  mailimap_fetch_list_free(result);
  return reply;
}

Reply Session::Append(const std::string& mailbox, const AppendRequest& request) {
  // The library's APPEND, used below, has no literal8, so a binary request takes the way that
  // writes its own command.
  if (request.binary) return AppendBinary(mailbox, request);
  const DateFields d = DateOf(request.unix_time, request.zone_minutes);
  mailimap_date_time* date =
      mailimap_date_time_new(d.day, d.month, d.year, d.hour, d.minute, d.second, d.zone);
  mailimap_flag_list* flags = FlagList(request.flags);
  int r;
  {
    Exchange x(*this);
    r = mailimap_append(imap_, mailbox.c_str(), flags, date, request.bytes.data(),
                        request.bytes.size());
  }
  // The library reads the flags and the date but does not take them over; both are freed before
  // the code is judged.
  mailimap_flag_list_free(flags);
  mailimap_date_time_free(date);
  return Classify(r, "APPEND");
}

// APPEND with a literal8 (RFC 3516), which the IMAP library's APPEND cannot
// send: the command goes over the library's stream with its tag, the literal
// non-synchronising (LITERAL+, so no continuation is waited for), and the
// tagged reply is read by the library's parser.
Reply Session::AppendBinary(const std::string& mailbox, const AppendRequest& request) {
  const DateFields d = DateOf(request.unix_time, request.zone_minutes);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[40];
  // Time 0 with a zone of -300 minutes gives "31-Dec-1969 19:00:00 -0500". The sign is written
  // apart from the digits, so that the zone keeps its four digits with leading zeros. DateOf
  // counts months from 1, hence the index less one.
  std::snprintf(date, sizeof date, "\"%02d-%s-%04d %02d:%02d:%02d %c%04d\"", d.day,
                kMonths[d.month - 1], d.year, d.hour, d.minute, d.second, d.zone < 0 ? '-' : '+',
                d.zone < 0 ? -d.zone : d.zone);
  // The size announced must be exactly the number of bytes written after the command: five bytes
  // are announced as ~{5+}. With a wrong number the server would read message text as commands, or
  // wait for more.
  const std::string command = "APPEND " + Quoted(mailbox) + " " + FlagText(request.flags) + " " +
                              date + " ~{" + std::to_string(request.bytes.size()) + "+}\r\n";
  // Covers the writing and the reading of the reply in ReadTagged, which opens no exchange of its
  // own.
  Exchange x(*this);
  // A write that fails midway leaves half a command at the server, so no further command can
  // follow and the connection is given up.
  if (mailimap_send_current_tag(imap_) != MAILIMAP_NO_ERROR ||
      mailstream_write(imap_->imap_stream, command.data(), command.size()) < 0 ||
      mailstream_write(imap_->imap_stream, request.bytes.data(), request.bytes.size()) < 0 ||
      mailstream_write(imap_->imap_stream, "\r\n", 2) < 0 ||
      mailstream_flush(imap_->imap_stream) < 0)
    return Lost("APPEND");
  return ReadTagged("APPEND");
}

Reply Session::ReadTagged(const char* what) {
  // Within the caller's exchange.
  if (mailimap_read_line(imap_) == nullptr) return Lost(what);
  mailimap_response* response = nullptr;
  if (mailimap_parse_response(imap_, &response) != MAILIMAP_NO_ERROR || response == nullptr)
    return Lost(what);
  // The reply starts out as a loss, and only a tagged answer turns it into anything else. A server
  // that says goodbye instead of answering is therefore reported as lost, and it stays open
  // whether the message was stored.
  Reply reply{Reply::Kind::kLost, std::string("the connection was lost during ") + what};
  lost_ = true;
  const mailimap_response_done* done = response->rsp_resp_done;
  if (done != nullptr && done->rsp_type == MAILIMAP_RESP_DONE_TYPE_TAGGED) {
    const mailimap_resp_cond_state* state = done->rsp_data.rsp_tagged->rsp_cond_state;
    // A tagged answer, even a refusal, shows that the two sides are in step, so the session can go
    // on with the next message.
    lost_ = false;
    if (state->rsp_type == MAILIMAP_RESP_COND_STATE_OK) {
      reply = Reply();
    } else {
      reply.kind = Reply::Kind::kNo;
      reply.words = Words(ReplyText(state->rsp_text));
      // A refusal without a text still gets words, so that the caller has something to print.
      if (reply.words.empty()) reply.words = std::string("the server refused ") + what;
    }
  }
  mailimap_response_free(response);
  return reply;
}

}  // namespace tabrix_imap
