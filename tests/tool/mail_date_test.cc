#include "mail_date.h"

#include <gtest/gtest.h>

#include "recovery/file_times.h"

namespace tabrix_cli {
namespace {

TEST(ParseMailDate, ReadsTheFormsMailSoftwareWrites) {
  const struct {
    const char* text;
    std::int64_t unix_time;
    int zone;
  } cases[] = {
      {"Mon, 3 Mar 2003 12:22:02 +0100", 1046690522, 60},
      {"3 Mar 2003 12:22:02 +0100", 1046690522, 60},
      {"Mon, 03 Mar 2003 11:22 GMT", 1046690520, 0},
      {"Mon,  3 Mar 03 06:22:02 -0500 (EST)", 1046690522, -300},
      {"Sun, 31 Dec 1899 23:59:59 +0000", -2208988801, 0},
      {"Thu, 29 Feb 2004 00:00:00 +0000", 1078012800, 0},
      {"Mon, 3 Mar 2003 12:22:02 PST", 1046722922, -480},
  };
  for (const auto& c : cases) {
    const std::optional<MailDate> date = ParseMailDate(c.text);
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(date->unix_time, c.unix_time) << c.text;
    EXPECT_EQ(date->zone_minutes, c.zone) << c.text;
  }
  for (const char* text : {"", "hello", "Greta <g@example.org>", "32 Mar 2003 12:00:00",
                           "3 Mar 2003", "3 Foo 2003 12:00:00", "3 Mar 2003 25:00:00"}) {
    EXPECT_FALSE(ParseMailDate(text)) << text;
  }
}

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
