/*
 * Splits an account address into user, host, port and folder prefix, then finds the secret that
 * goes with it. ParseAccount works on views into the caller's URL and copies or decodes the pieces
 * into an Account; each failure sets *error and returns nullopt. ObtainSecret uses the user and
 * host only to word its prompt, so it takes an Account that is already parsed. It tries the
 * environment before the terminal.
 */
#include "imap/account.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tabrix_imap {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes, as a URL carries "@" in a user name or a space in a folder.
bool PercentDecode(std::string_view in, std::string* out) {
  // On failure *out keeps what was decoded so far, so callers must drop it when the result is
  // false.
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // Both digits must lie inside the input: "%4" at the end fails here, while "%40" gives 4 * 16
    // + 0 = 64, an "@".
    if (i + 2 >= in.size()) return false;
    const int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

}  // namespace

// Compares text and looks up no name, so another name that resolves to this machine is not local.
bool IsLocalHost(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  const std::string h(host);
  if (inet_pton(AF_INET, h.c_str(), &a) == 1) {
    return (ntohl(a.s_addr) >> 24) == 127;
  }
  return false;
}

std::optional<Account> ParseAccount(std::string_view url, std::string* error) {
  Account a;
  constexpr std::string_view kImaps = "imaps://", kImap = "imap://";
  std::string_view rest;
  if (url.substr(0, kImaps.size()) == kImaps) {
    rest = url.substr(kImaps.size());
  } else if (url.substr(0, kImap.size()) == kImap) {
    a.tls = false;
    a.port = 143;
    rest = url.substr(kImap.size());
  } else {
    *error = "the account must be imaps://user@host[:port]/[prefix]";
    return std::nullopt;
  }
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  // The last "@" splits user from host, so an unescaped one in the user name survives: "a@b@host"
  // gives user "a@b".
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) {
    *error = "the account names no user (imaps://user@host/)";
    return std::nullopt;
  }
  // Checked before decoding, so a user name that really holds a colon can still be written with
  // %3A.
  if (authority.substr(0, at).find(':') != std::string_view::npos) {
    *error = "a password does not belong in the account's address: give it in " +
             std::string(kPasswordVariable) + " or at the prompt";
    return std::nullopt;
  }
  if (!PercentDecode(authority.substr(0, at), &a.user)) {
    *error = "the user name has a bad %-escape";
    return std::nullopt;
  }
  std::string_view hostport = authority.substr(at + 1);
  std::string_view port;
  if (!hostport.empty() && hostport[0] == '[') {
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) {
      *error = "an IPv6 address lacks its closing ]";
      return std::nullopt;
    }
    a.host = std::string(hostport.substr(1, close - 1));
    const std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        *error = "unexpected text after the host";
        return std::nullopt;
      }
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = hostport.find(':');
    a.host = std::string(hostport.substr(0, colon));
    if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
  }
  if (a.host.empty()) {
    *error = "the account names no host";
    return std::nullopt;
  }
  if (!port.empty() || hostport.find(':') != std::string_view::npos) {
    unsigned long value = 0;
    // Five digits are enough for 65535; anything longer fails whatever value the loop below
    // arrives at.
    bool ok = !port.empty() && port.size() <= 5;
    for (char c : port) {
      if (c < '0' || c > '9') ok = false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!ok || value == 0 || value > 65535) {
      *error = "the port must be a number from 1 to 65535";
      return std::nullopt;
    }
    a.port = static_cast<std::uint16_t>(value);
  }
  // Slashes are trimmed before decoding: "Mail/2003//" becomes "Mail/2003", but an escaped %2F at
  // the end stays.
  std::string_view trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (!PercentDecode(trimmed, &a.prefix)) {
    *error = "the prefix folder has a bad %-escape";
    return std::nullopt;
  }
  // Needs the parsed host, and refuses a plain connection before any secret is asked for.
  if (!a.tls && !IsLocalHost(a.host)) {
    *error =
        "imap:// sends the password unencrypted: only to this machine (localhost); use "
        "imaps:// for " +
        a.host;
    return std::nullopt;
  }
  return a;
}

std::optional<Secret> ObtainSecret(const Account& account, std::string* error) {
  Secret s;
  // An empty token variable counts as unset; an empty password variable is taken as an empty
  // password.
  if (const char* token = std::getenv(kTokenVariable); token != nullptr && *token != '\0') {
    s.kind = Secret::Kind::kBearerToken;
    s.value = token;
    return s;
  }
  if (const char* password = std::getenv(kPasswordVariable); password != nullptr) {
    s.value = password;
    return s;
  }
  // The controlling terminal is opened directly, so the prompt works even when standard input or
  // output is redirected.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    *error = std::string("no password: set ") + kPasswordVariable + " (or " + kTokenVariable +
             " for an OAuth2 token); there is no terminal to ask on";
    return std::nullopt;
  }
  const std::string prompt = "Password for " + account.user + "@" + account.host + ": ";
  if (write(tty, prompt.data(), prompt.size()) < 0) {
    // The prompt is a courtesy; the answer is what counts.
  }
  termios saved{};
  const bool have_termios = tcgetattr(tty, &saved) == 0;
  if (have_termios) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before echo went off, so it cannot become part of the
    // password.
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  std::string line;
  char c = 0;
  bool got_end = false;
  while (read(tty, &c, 1) == 1) {
    if (c == '\n' || c == '\r') {
      got_end = true;
      break;
    }
    line.push_back(c);
  }
  if (have_termios) tcsetattr(tty, TCSAFLUSH, &saved);
  if (write(tty, "\n", 1) < 0) {
    // As for the prompt.
  }
  close(tty);
  // End of input with nothing typed is a failure, whereas a bare Enter sets got_end and gives an
  // empty password.
  if (!got_end && line.empty()) {
    *error = "no password was given";
    return std::nullopt;
  }
  s.value = std::move(line);
  return s;
}

}  // namespace tabrix_imap
