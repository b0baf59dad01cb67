// Where recovered mail goes: an account named by an imaps:// (or, to this
// host only, imap://) address, and the secret that opens it. A secret never
// comes from the command line: from the environment or a prompt.
#ifndef TABRIX_TOOLS_IMAP_ACCOUNT_H_
#define TABRIX_TOOLS_IMAP_ACCOUNT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabrix_imap {

struct Account {
  bool tls = true;   // imaps://; false: imap://, to this host only
  std::string user;  // percent-decoded
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 993;
  std::string prefix;  // a folder everything goes under, percent-decoded; may be empty
};

// "imaps://user@host[:port]/[prefix]". nullopt with the reason in *error
// (a missing user, a bad port, imap:// to another host...).
std::optional<Account> ParseAccount(std::string_view url, std::string* error);

// Whether host names this machine (localhost, 127.0.0.0/8, ::1).
bool IsLocalHost(std::string_view host);

struct Secret {
  enum class Kind { kPassword, kBearerToken };
  Kind kind = Kind::kPassword;
  std::string value;
};

// The environment variables a secret is taken from.
inline constexpr const char* kPasswordVariable = "TABRIX_IMAP_PASSWORD";
inline constexpr const char* kTokenVariable = "TABRIX_IMAP_TOKEN";

// An OAuth2 bearer token from TABRIX_IMAP_TOKEN, else the password from
// TABRIX_IMAP_PASSWORD, else a password asked for on the terminal (not
// echoed). nullopt with the reason when there is none and no terminal.
std::optional<Secret> ObtainSecret(const Account& account, std::string* error);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_ACCOUNT_H_
