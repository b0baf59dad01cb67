// The pieces of `show --text` that need no message: HTML reduced to text
// and charsets turned into UTF-8. The whole command is tested end to end.
#include "run/readable_text.h"

#include <gtest/gtest.h>

#include "cli/terminal_text.h"
#include "host/mime_message.h"
#include "mail/charset_text.h"
#include "mail/header_summary.h"
#include "mail/html_text.h"

namespace tabrix_cli {
namespace {

TEST(HtmlToText, KeepsWhatAReaderSees) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<html><head><title>T</title><style>p{}</style></head><body><p>Hello <b>you</b>,</p>"
       "<p>line one<br>line two</p></body></html>",
       "Hello you,\n\nline one\nline two\n"},
      {"<P>Caf&eacute; &amp; cr&#232;me &lt;ok&gt; &#x20AC;5&nbsp;net</P>",
       "Caf\xC3\xA9 & cr\xC3\xA8me <ok> \xE2\x82\xAC"
       "5 net\n"},
      {"<ul><li>one</li><li>two</li></ul>", "- one\n- two\n"},
      {"a<!-- hidden <p> -->b<script>var x = '<p>';</script>c", "abc\n"},
      {"spread\r\nover   lines", "spread over lines\n"},
      {"&bogus; &#0; &", "&bogus; \xEF\xBF\xBD &\n"},
      // Closing tags in another case; a style that is never closed hides the rest.
      {"x<SCRIPT>a</Script>y<Style>b</STYLE >z<style>never closed", "xyz\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

TEST(ToUtf8, ConvertsFromTheNamedCharsetAndGuessesWhenThereIsNone) {
  const struct {
    std::string bytes;
    const char* charset;
    const char* text;
  } cases[] = {
      {"Gr\xFC\xDF"
       "e",
       "iso-8859-1",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"\x93Quoted\x94 \x96 \x80", "windows-1252",
       "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x93 \xE2\x82\xAC"},
      {"\xD0\xD2\xC9", "koi8-r", "\xD0\xBF\xD1\x80\xD0\xB8"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"Gr\xFC\xDF"
       "e",
       "",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"Gr\xFC\xDF"
       "e",
       "utf-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},  // a wrong label
      {"plain", "x-unknown-charset", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf8(c.bytes, c.charset), c.text) << c.charset;
}

TEST(PrintableLines, KeepsLineBreaksAndTabsAndNothingThatDrivesATerminal) {
  EXPECT_EQ(PrintableLines("a\tb\nc\x1B[2Jd\n\xC2\x9B"
                           "e"),
            "a\tb\nc?[2Jd\n?e");
}

}  // namespace
}  // namespace tabrix_cli

namespace tabrix_cli {
namespace {

TEST(DecodeWords, DecodesEncodedWordsAndDropsTheBlanksBetweenThem) {
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"plain text", "plain text"},
      {"=?utf-8?B?w6nDqQ==?=", "\xC3\xA9\xC3\xA9"},
      {"Re: =?ISO-8859-1?Q?Gr=FC=DFe_aus?= =?ISO-8859-1?Q?_M=FCnchen?=",
       "Re: Gr\xC3\xBC\xC3\x9F"
       "e aus M\xC3\xBCnchen"},
      {"=?windows-1252?Q?=93Quoted=94?= and", "\xE2\x80\x9CQuoted\xE2\x80\x9D and"},
      {"=?utf-8?B?broken", "=?utf-8?B?broken"},
      {"a\r\n\tb", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWords(c.value), c.text) << c.value;
}

TEST(SummariseFromHeader, ReadsTheFieldsAListingShows) {
  MessageSummary s;
  SummariseFromHeader(
      "X-Lost: x\r\nFrom: \"M\xC3\xBCller, J\" <j@example.org>, b@example.org\r\n"
      "Subject: =?utf-8?Q?Caf=C3=A9?=\r\nDate: Mon, 3 Mar 2003 12:22:02 +0100\r\n"
      "Message-ID: <1@x>\r\n\r\nSubject: not a field of the header\r\n",
      &s);
  EXPECT_TRUE(s.parsed);
  EXPECT_EQ(s.from_name, "M\xC3\xBCller, J");
  EXPECT_EQ(s.from_address, "j@example.org");
  EXPECT_EQ(s.subject, "Caf\xC3\xA9");
  EXPECT_EQ(s.message_id, "<1@x>");
  MessageSummary bare;
  SummariseFromHeader("From: a@b (Alice)\r\n\r\n", &bare);
  EXPECT_EQ(bare.from_address, "a@b");
  EXPECT_FALSE(bare.from_name);
}

TEST(PlainSender, ReadsOnlyWhatTheMimeLibraryReadsTheSame) {
  const struct {
    const char* header;
    const char* plain;  // null: left to the MIME library
  } cases[] = {
      {"From: a@b.example\r\n", "a@b.example"},
      {"Received: x\r\n\tmore\r\nFrom: Ann Example <ann.e+x@mail.example.org>\r\n",
       "ann.e+x@mail.example.org"},
      {"From: =?utf-8?B?w6nDqQ==?= <e@x.example>\r\n", "e@x.example"},
      {"FROM: A <a@b>\r\n", "a@b"},
      {"From: \"Dietrich, Jonas\" <j@x.example>\r\n", nullptr},  // quoted: the library says
      {"From: a@b, c@d\r\n", nullptr},
      {"From: a@b (Alice)\r\n", nullptr},
      {"From: undisclosed:;\r\n", nullptr},
      {"From: <a b@c>\r\n", nullptr},
      {"not a field\r\nFrom: a@b\r\n", nullptr},
      {"From : a@b\r\nFrom: c@d\r\n", nullptr},
      {" folded first\r\nFrom: a@b\r\n", nullptr},
      {"Subject: none\r\n", nullptr},
  };
  for (const auto& c : cases) {
    const std::string message = std::string(c.header) + "\r\nbody\r\n";
    const std::optional<std::string> plain = PlainSender(message);
    EXPECT_EQ(plain, c.plain ? std::optional<std::string>(c.plain) : std::nullopt) << c.header;
    if (plain) {
      EXPECT_EQ(plain, MimeMessage::Parse(message).FirstAddress("From")) << c.header;
    }
  }
}

TEST(HtmlToText, ReadsAnAmpersandWithoutASemicolonOnlyAsFarAsAnEntityReaches) {
  for (const char* unit : {"&", "&#", "&amp"}) {
    std::uint64_t small = 0, large = 0;
    const std::size_t n = 100000;
    std::string html;
    while (html.size() < n) html += unit;
    const std::string small_text = HtmlToText(html, &small);
    EXPECT_EQ(small_text.substr(0, 4), html.substr(0, 4)) << unit;
    while (html.size() < 4 * n) html += unit;
    HtmlToText(html, &large);
    EXPECT_LT(large, 5 * small) << unit;
    EXPECT_LT(large, 20 * 4 * n) << unit;
  }
}

}  // namespace
}  // namespace tabrix_cli
