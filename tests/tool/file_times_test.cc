/*
 * Checks how a message gets its one date and how strict the reading of a date field is. The first
 * test runs a table of headers through DateOfMessage, which falls back from a whole Date field to
 * the topmost Received field and then to the folder's time, and compares source, time and zone.
 * The second test pins down what WholeMailDate accepts and contrasts it with the lenient
 * ParseMailDate.
 */
#include "mail/mail_date.h"

#include <gtest/gtest.h>

#include <string>

namespace tabrix_cli {
namespace {

// The Received fields of the cases below: the first (topmost) is the last
// hop's, 17:40 +0100; the second is older.
const char kReceived[] =
    "Received: from relay.example.org (relay [10.0.0.1])\r\n"
    "\tby mx.example.net; Tue, 4 Mar 2003 17:40:00 +0100\r\n"
    "Received: from a by relay.example.org; Mon, 3 Mar 2003 09:00:00 +0000\r\n";
// 17:40:00 at +0100 is 16:40:00 UTC, so rows that fall back to kReceived expect this value with a
// zone of 60 minutes.
constexpr std::int64_t kReceivedTime = 1046796000;
// Differs from both header times, so a wrong fallback shows in the time as well as in the source.
constexpr std::int64_t kFolderTime = 1100000000;

TEST(DateOfMessage, TakesAWholeDateElseTheFirstReceivedElseTheFolderTime) {
  const struct {
    const char* what;
    std::string header;
    std::optional<std::int64_t> folder_time;
    std::optional<DateSource> source;  // nullopt: no date at all
    std::int64_t unix_time;
    // Signed minutes east of UTC: -0300 gives -180. Rows that take the folder time expect 0.
    int zone_minutes;
  } cases[] = {
      {"whole", std::string(kReceived) + "Date: Tue, 4 Mar 2003 13:21:29 -0300\r\n", kFolderTime,
       DateSource::kDate, 1046794889, -180},
      {"whole, a comment after the zone, folded",
       "Date: Tue, 4 Mar 2003\r\n 13:21:29 -0300 (ART)\r\n" + std::string(kReceived), kFolderTime,
       DateSource::kDate, 1046794889, -180},
      // A deleted message's lost bytes: read leniently these were hours off
      // or midnight.
      {"broken zone", std::string(kReceived) + "Date: Tue, 4 Mar 2003 13:21:29 -03??\r\n",
       kFolderTime, DateSource::kReceived, kReceivedTime, 60},
      {"broken time", std::string(kReceived) + "Date: Tue, 4 Mar 2003 12:05:41????30\r\n",
       kFolderTime, DateSource::kReceived, kReceivedTime, 60},
      {"no zone", std::string(kReceived) + "Date: Tue, 4 Mar 2003 13:21:29\r\n", kFolderTime,
       DateSource::kReceived, kReceivedTime, 60},
      {"words after the zone",
       std::string(kReceived) + "Date: Tue, 4 Mar 2003 13:21:29 -0300 x\r\n", kFolderTime,
       DateSource::kReceived, kReceivedTime, 60},
      {"missing Date", kReceived, kFolderTime, DateSource::kReceived, kReceivedTime, 60},
      {"a Received without a date", "Received: from a by b with SMTP\r\nDate: 4 Mar 2003 13:21\r\n",
       kFolderTime, DateSource::kFolderTime, kFolderTime, 0},
      {"neither", "Subject: no dates\r\n", kFolderTime, DateSource::kFolderTime, kFolderTime, 0},
      {"neither, no folder time", "Subject: no dates\r\n", std::nullopt, std::nullopt, 0, 0},
      // A field of the body is no field of the header.
      {"Date in the body", "Subject: s\r\n\r\nDate: Tue, 4 Mar 2003 13:21:29 -0300\r\n",
       kFolderTime, DateSource::kFolderTime, kFolderTime, 0},
  };
  for (const auto& c : cases) {
    // Each header already ends in a line break, so this one makes the blank line that closes it.
    // The "Date in the body" row brings its own blank line earlier, which puts its Date field
    // outside the header.
    const std::string message = c.header + "\r\nbody\r\n";
    const std::optional<MessageDate> date = DateOfMessage(message, c.folder_time);
    if (!c.source) {
      EXPECT_FALSE(date) << c.what;
      continue;
    }
    // ASSERT, not EXPECT, because the lines below dereference the date; a failure ends the whole
    // test.
    ASSERT_TRUE(date) << c.what;
    EXPECT_EQ(date->source, *c.source) << c.what;
    EXPECT_EQ(date->when.unix_time, c.unix_time) << c.what;
    EXPECT_EQ(date->when.zone_minutes, c.zone_minutes) << c.what;
  }
}

TEST(WholeMailDate, WantsTheZoneAndNothingAfterIt) {
  const struct {
    const char* text;
    bool whole;
  } cases[] = {
      {"Mon, 1 Mar 2004 12:34:56 +0100", true},
      {"Mon, 1 Mar 2004 06:34:56 -0500 (EST)", true},
      {"Mon, 1 Mar 2004 06:34:56 EST", true},
      {"Mon, 1 Mar 2004 11:34:56", false},
      {"Mon, 1 Mar 2004 11:34:56 -01", false},
      {"Mon, 1 Mar 2004 11:34:56 +01000", false},
      {"Mon, 1 Mar 2004 11:34:56 +0100 +0100", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeMailDate(c.text).has_value(), c.whole) << c.text;
    // The lenient reading, which tells a damaged field's name, still takes
    // every date that has a zone or none.
    if (c.whole) {
      EXPECT_TRUE(ParseMailDate(c.text)) << c.text;
    }
  }
  // The strict table above refuses this same text for its missing zone.
  EXPECT_TRUE(ParseMailDate("Mon, 1 Mar 2004 11:34:56"));
}

}  // namespace
}  // namespace tabrix_cli
