// The pieces of `show --text` that need no message: HTML reduced to text
// and charsets turned into UTF-8. The whole command is tested end to end.
#include "run/readable_text.h"

#include <gtest/gtest.h>

#include "cli/terminal_text.h"
#include "host/mime_message.h"
#include "mail/charset_text.h"
#include "mail/declared_charset.h"
#include "mail/header_summary.h"
#include "mail/html_text.h"

namespace tabrix_cli {
namespace {

// Character references come out as UTF-8: &#232; is U+00E8, bytes C3 A8, and &#x20AC; is U+20AC,
// bytes E2 82 AC. A reference to code 0 becomes U+FFFD, while an unknown name stays as typed. Some
// literals are split because a hex escape takes in every hex digit after it: "\xAC" followed
// directly by 5 would be read as one escape.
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

// With no charset, bytes that are valid UTF-8 stay as they are, and others are read as a
// single-byte Western charset, so FC becomes U+00FC. The same guess rescues text wrongly labelled
// utf-8. The windows-1252 row uses 80, 93 and 96, which iso-8859-1 would read as control
// characters instead of the euro sign, a quote and a dash.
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

// ESC turns into "?" and leaves "[2J" as ordinary characters. C2 9B is U+009B, the one-character
// form of ESC [, and its two bytes give a single "?", so the replacement goes by character and not
// by byte.
TEST(PrintableLines, KeepsLineBreaksAndTabsAndNothingThatDrivesATerminal) {
  EXPECT_EQ(PrintableLines("a\tb\nc\x1B[2Jd\n\xC2\x9B"
                           "e"),
            "a\tb\nc?[2Jd\n?e");
}

}  // namespace
}  // namespace tabrix_cli

namespace tabrix_cli {
namespace {

// Blanks go only between two encoded words: the space in "aus M\xC3\xBCnchen" comes from the "_"
// that opens the second word, while the blank before plain "and" stays. A word without its closing
// "?=" is left as typed, and a folded line break with its tab becomes one space.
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

// "Сырой заголовок" in KOI8-R and in UTF-8; U+FFFD.
#define RAW_KOI8 "\xF3\xD9\xD2\xCF\xCA \xDA\xC1\xC7\xCF\xCC\xCF\xD7\xCF\xCB"
// Macros and not constants, so that they join with neighbouring string literals in the tables
// below, as in RAW_UTF8 " \xE2\x9C\x93".
#define RAW_UTF8                                                                      \
  "\xD0\xA1\xD1\x8B\xD1\x80\xD0\xBE\xD0\xB9 \xD0\xB7\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB" \
  "\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA"
#define FFFD "\xEF\xBF\xBD"

// Raw bytes are first tried as UTF-8, then in the declared charset, and if that is missing,
// unknown or UTF-8 itself, the bad bytes become U+FFFD. Unlike ToUtf8 there is no guess at a
// Western charset. A sequence that starts well and is cut gives one U+FFFD, so E2 82 gives one;
// bytes that cannot go together give one each, so ED A0 80 C0 AF gives five.
TEST(DecodeWords, OneRuleForHeaderText) {
  const struct {
    const char* what;
    const char* value;
    const char* fallback;  // the charset the message declares
    const char* text;
  } cases[] = {
      {"raw 8-bit, read in the declared charset", RAW_KOI8, "koi8-r", RAW_UTF8},
      {"raw 8-bit, no charset declared", "\xF3\xD9\xD2 ok", "", FFFD FFFD FFFD " ok"},
      {"raw 8-bit, UTF-8 declared", "\xF3\xD9\xD2", "utf-8", FFFD FFFD FFFD},
      {"raw 8-bit, a charset the system does not know", "\xF3\xD9", "x-none", FFFD FFFD},
      {"raw UTF-8 stays, whatever is declared", RAW_UTF8, "koi8-r", RAW_UTF8},
      {"raw 8-bit beside an encoded word", RAW_KOI8 " =?utf-8?Q?=E2=9C=93?=", "koi8-r",
       RAW_UTF8 " \xE2\x9C\x93"},
      // Encoded words go by their own charset, never by a guess.
      {"broken UTF-8 in a B word", "=?utf-8?B?Q2Fm6SBvaw==?=", "koi8-r", "Caf" FFFD " ok"},
      {"a cut sequence at a Q word's end", "=?UTF-8?Q?x=E2=82?=", "", "x" FFFD},
      {"a surrogate and an overlong form", "=?utf-8?Q?=ED=A0=80=C0=AF?=", "",
       FFFD FFFD FFFD FFFD FFFD},
      {"a cut four-byte sequence inside", "=?utf-8?Q?a=F0=9Fb?=", "", "a" FFFD "b"},
      {"a Latin-1 word", "=?iso-8859-1?Q?Gr=FC=DFe?=", "koi8-r",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"an unknown charset's word as UTF-8", "=?x-none?Q?=C3=A9=FF?=", "", "\xC3\xA9" FFFD},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWords(c.value, c.fallback), c.text) << c.what;
}

// The name comes back in the message's own spelling, "KOI8-R" included. In the multipart row the
// image's charset is passed over because the part is not text, and the plain part because it names
// none, so the third part decides. In the "none" row the Content-Type stands after the blank line
// and is therefore body.
TEST(DeclaredCharset, IsTheMessagesElseItsFirstTextPartsThatNamesOne) {
  const struct {
    const char* what;
    const char* message;
    const char* charset;
  } cases[] = {
      {"the message's", "Content-Type: text/plain; charset=koi8-r\r\n\r\nx\r\n", "koi8-r"},
      {"quoted", "Content-type: text/plain;\r\n charset=\"KOI8-R\"\r\n\r\nx\r\n", "KOI8-R"},
      {"none", "Subject: s\r\n\r\nContent-Type: text/plain; charset=koi8-r\r\n", ""},
      {"the first text part that names one",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\npreamble\r\n"
       "--b\r\nContent-Type: image/png; charset=x-not-text\r\n\r\n..\r\n"
       "--b\r\nContent-Type: text/plain\r\n\r\nno charset\r\n"
       "--b\r\nContent-Type: text/html; charset=windows-1251\r\n\r\n<p>\r\n--b--\r\n",
       "windows-1251"},
      {"inside a nested multipart",
       "Content-Type: multipart/mixed; boundary=\"outer\"\n\n--outer\n"
       "Content-Type: multipart/alternative; boundary=inner\n\n--inner\n"
       "Content-Type: text/plain; charset=iso-8859-2\n\nx\n--inner--\n--outer--\n",
       "iso-8859-2"},
      // A line like a boundary of no multipart opens no part.
      {"an unknown boundary",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--c\r\n"
       "Content-Type: text/plain; charset=koi8-r\r\n\r\nx\r\n",
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DeclaredCharset(c.message), c.charset) << c.what;
}

TEST(SummariseFromHeader, ReadsTheFieldsAListingShows) {
  MessageSummary s;
  // The comma inside the quoted name must not end the first address, and the second address is
  // dropped. The Subject after the blank line would replace the real one if reading went on into
  // the body.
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
  // A fresh summary, so that from_name cannot be left over from the message above. The comment
  // "(Alice)" is not taken as a name.
  MessageSummary bare;
  SummariseFromHeader("From: a@b (Alice)\r\n\r\n", &bare);
  EXPECT_EQ(bare.from_address, "a@b");
  EXPECT_FALSE(bare.from_name);
}

// PlainSender is a shortcut that must give no answer rather than a different one. Lists, groups,
// comments, quoted names and addresses with blanks are left to the library, and so is a header
// with a malformed line before the From field: in "From : a@b" followed by "From: c@d", readers
// may differ on which one counts.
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
    // Each header ends with its own line break, so the one added here makes the blank line that
    // ends the header.
    const std::string message = std::string(c.header) + "\r\nbody\r\n";
    const std::optional<std::string> plain = PlainSender(message);
    EXPECT_EQ(plain, c.plain ? std::optional<std::string>(c.plain) : std::nullopt) << c.header;
    // Where there is a MIME library, it reads the same.
    if (plain && HasMimeLibrary()) {
      // Keeps the table honest: an expected address that the library reads differently fails here,
      // even when PlainSender agrees with the table.
      EXPECT_EQ(plain, MimeMessage::Parse(message).FirstAddress("From")) << c.header;
    }
  }
}

// Guards against a search for the semicolon that runs to the end of the text from every ampersand.
// It compares the counts HtmlToText hands back and not elapsed time, so a busy machine cannot
// change the result.
TEST(HtmlToText, ReadsAnAmpersandWithoutASemicolonOnlyAsFarAsAnEntityReaches) {
  for (const char* unit : {"&", "&#", "&amp"}) {
    std::uint64_t small = 0, large = 0;
    const std::size_t n = 100000;
    std::string html;
    while (html.size() < n) html += unit;
    const std::string small_text = HtmlToText(html, &small);
    // Without a semicolon even "&amp" stays as typed, so the output starts with the same four
    // characters as the input.
    EXPECT_EQ(small_text.substr(0, 4), html.substr(0, 4)) << unit;
    while (html.size() < 4 * n) html += unit;
    HtmlToText(html, &large);
    // The input grows from 100000 to 400000 bytes. Linear work grows about 4 times and stays under
    // the limit of 5; quadratic work would grow about 16 times.
    EXPECT_LT(large, 5 * small) << unit;
    // The ratio alone would accept work that is linear but heavy, so this also caps it at 20 per
    // byte, 8000000 for the large input.
    EXPECT_LT(large, 20 * 4 * n) << unit;
  }
}

}  // namespace
}  // namespace tabrix_cli
