#include "mail/mail_date.h"

#include <gtest/gtest.h>

namespace tabrix_cli {
namespace {

TEST(MessageFileTime, TakesTheDateElseTheFirstReceivedElseNothing) {
  const std::string received =
      "from a.example (a.example [10.0.0.1])\r\n\tby b.example; Tue, 4 Mar 2003 10:00:00 +0000";
  EXPECT_EQ(MessageFileTime(1046690522, received), 1046690522);
  EXPECT_EQ(MessageFileTime(std::nullopt, received), 1046772000);
  EXPECT_EQ(MessageFileTime(std::nullopt, std::string("from a by b with SMTP")), std::nullopt);
  EXPECT_EQ(MessageFileTime(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tabrix_cli
