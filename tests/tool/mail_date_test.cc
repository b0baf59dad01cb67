/*
 * Checks the lenient date reader against known Unix times, and the reading of a date out of a
 * Received field's value. Equal instants written in different zones must give one time but keep
 * their own offsets.
 */
#include "mail/mail_date.h"

#include <gtest/gtest.h>

namespace tabrix_cli {
namespace {

TEST(ParseMailDate, ReadsTheFormsMailUses) {
  const struct {
    const char* text;
    std::int64_t unix_time;  // -1: not a date
    int zone_minutes;
  } cases[] = {
      {"Mon, 01 Mar 2004 12:34:56 +0100", 1078140896, 60},
      {"1 Mar 2004 12:34:56 +0100", 1078140896, 60},
      {"Mon, 1 Mar 2004 06:34:56 -0500 (EST)", 1078140896, -300},
      {"Mon, 1 Mar 2004 06:34:56 EST", 1078140896, -300},
      {"Mon, 1 Mar 2004 11:34 GMT", 1078140840, 0},
      {"1 Mar 04 11:34:56 +0000", 1078140896, 0},     // two-digit year
      {"29 Feb 2004 00:00:00 +0000", 1078012800, 0},  // leap day
      {"1 Jan 1970 00:00:00 +0000", 0, 0},
      {"Mon, 1 Mar 2004 11:34:56", 1078140896, 0},  // no zone: UTC
      {"not a date", -1, 0},
      {"Mon, 32 Mar 2004 12:34:56 +0100", -1, 0},
      {"Mon, 1 Foo 2004 12:34:56 +0100", -1, 0},
      {"Mon, 1 Mar 2004 25:34:56 +0100", -1, 0},
      {"Mon, 1 Mar 2004 12:34:56 +0160", -1, 0},
      {"", -1, 0},
  };
  for (const auto& c : cases) {
    const std::optional<MailDate> date = ParseMailDate(c.text);
    // Zero is a real result, the 1970 row, so only negative values mean no date. A row for a date
    // before 1970 would therefore be taken as a refusal.
    if (c.unix_time < 0) {
      EXPECT_FALSE(date) << c.text;
      continue;
    }
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(date->unix_time, c.unix_time) << c.text;
    EXPECT_EQ(date->zone_minutes, c.zone_minutes) << c.text;
  }
}

TEST(ReceivedDate, IsTheDateAfterTheLastSemicolon) {
  // The semicolon inside the parentheses comes first, so cutting there would leave "helo x" ahead
  // of the date. 09:08:07 at +0200 is 07:08:07 UTC.
  const std::optional<MailDate> date = ReceivedDate(
      "from relay.example.org (relay [10.0.0.1]; helo x) by mx.example.net with ESMTP id 42;\r\n"
      " Tue, 2 Mar 2004 09:08:07 +0200");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->unix_time, 1078211287);
  EXPECT_FALSE(ReceivedDate("from a by b with SMTP"));
}

}  // namespace
}  // namespace tabrix_cli
