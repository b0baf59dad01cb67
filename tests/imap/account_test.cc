// The account's address: what is taken, what is refused and why.
#include "imap/account.h"

#include <gtest/gtest.h>

namespace {

using tabrix_imap::ParseAccount;

TEST(Account, AddressesTaken) {
  struct Case {
    const char* url;
    bool tls;
    const char* user;
    const char* host;
    int port;
    const char* prefix;
  } cases[] = {
      {"imaps://anna@mail.example.org/", true, "anna", "mail.example.org", 993, ""},
      {"imaps://anna@mail.example.org", true, "anna", "mail.example.org", 993, ""},
      {"imaps://anna%40example.org@mail.example.org:1993/Recovered%202004", true,
       "anna@example.org", "mail.example.org", 1993, "Recovered 2004"},
      {"imaps://anna@[2001:db8::1]:994/Old/2004/", true, "anna", "2001:db8::1", 994, "Old/2004"},
      {"imap://anna@localhost:1143/", false, "anna", "localhost", 1143, ""},
      {"imap://anna@127.0.0.1/", false, "anna", "127.0.0.1", 143, ""},
      {"imap://anna@[::1]:1143/", false, "anna", "::1", 1143, ""},
      {"imaps://anna@host/Entw%C3%BCrfe", true, "anna", "host", 993, "Entwürfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error;
    const auto a = ParseAccount(c.url, &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->tls, c.tls);
    EXPECT_EQ(a->user, c.user);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->prefix, c.prefix);
  }
}

TEST(Account, AddressesRefusedWithTheReason) {
  struct Case {
    const char* url;
    const char* words;
  } cases[] = {
      {"https://anna@mail.example.org/", "imaps://user@host"},
      {"imaps://mail.example.org/", "no user"},
      {"imaps://anna:secret@mail.example.org/", "does not belong"},
      {"imaps://anna@/", "no host"},
      {"imaps://anna@host:0/", "port"},
      {"imaps://anna@host:70000/", "port"},
      {"imaps://anna@host:99a/", "port"},
      {"imaps://anna@host:/", "port"},
      {"imaps://anna@[::1/", "closing ]"},
      {"imaps://an%4na@host/", "%-escape"},
      {"imap://anna@mail.example.org/", "only to this machine"},
      {"imap://anna@10.0.0.1/", "only to this machine"},
      {"imap://anna@localhost.example.org/", "only to this machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error;
    EXPECT_FALSE(ParseAccount(c.url, &error));
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
  }
}

TEST(Account, PasswordNeverEchoedInTheReason) {
  std::string error;
  ASSERT_FALSE(ParseAccount("imaps://anna:hunter2@host/", &error));
  EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
}

}  // namespace
