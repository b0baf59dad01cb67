#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include "mail/mail_date.h"
#include "output/file_names.h"

namespace tabrix_cli {
namespace {

TEST(Printable, KeepsUtf8AndTakesOutWhatCouldDriveATerminal) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Hello", "Hello"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC"},
      {"a\x1B[2Jb", "a?[2Jb"},  // escape sequence
      {"a\xC2\x9B"
       "31mb",
       "a?31mb"},  // C1 control (CSI) written as UTF-8
      {"a\x9B"
       "31mb",
       "a?31mb"},  // a lone byte that is not UTF-8
      {"a\x7F"
       "b",
       "a?b"},
      {"tab\there\r\nnext", "tab here  next"},
      {"\xC0\xAF", "??"},       // overlong form
      {"\xED\xA0\x80", "???"},  // surrogate
      {"\xE2\x82", "??"},       // cut sequence
      {std::string("nul\0byte", 8), "nul?byte"},
      // Bidi controls would make text read other than it is.
      {"invoice \u202Efdp.exe\u202C", "invoice ?fdp.exe?"},
      {"a\u2066b\u2069c\u200Ed\u200Fe\u061Cf\u202Ag\u202Bh\u202Di", "a?b?c?d?e?f?g?h?i"},
      {"\u2010 hyphen and \u2070 superscript stay", "\u2010 hyphen and \u2070 superscript stay"},
      // Controls that show nothing: tag characters spell hidden text, the
      // byte order mark and the invisible operators hide in a name.
      {"ok\U000E0041\U000E0042\U000E007F", "ok???"},
      {"\uFEFFIn\u2060box\u2062\u206A\u180E\uFFF9x\uFFFB", "?In?box????x?"},
      // The joiners scripts and emoji need stay.
      {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F469\u200D\U0001F4BB",
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F469\u200D\U0001F4BB"},
      // Line and paragraph separators break a line as a line feed does.
      {"one\u2028two\u2029three\u0085four", "one two three four"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;
}

TEST(FitWidth, CutsAndPadsByCharactersNotBytes) {
  EXPECT_EQ(FitWidth("abc", 5, true), "abc  ");
  EXPECT_EQ(FitWidth("abc", 5, false), "abc");
  EXPECT_EQ(FitWidth("abcdefgh", 5, true), "ab...");
  EXPECT_EQ(FitWidth("\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 5, true),
            "\xC3\xBC\xC3\xBC...");
  EXPECT_EQ(FitWidth("\xC3\xBC", 3, true), "\xC3\xBC  ");
}

TEST(FitWidth, CountsTerminalColumnsWideCharactersTwice) {
  const std::string cjk = "\u4F1A\u8B70\u306E\u8B70\u4E8B\u9332";  // 6 wide: 12 columns
  EXPECT_EQ(FitWidth(cjk, 12, true), cjk);
  EXPECT_EQ(FitWidth(cjk, 14, true), cjk + "  ");
  // Cut: 3 wide characters (6 columns) and the dots fill 9 exactly...
  EXPECT_EQ(FitWidth(cjk, 9, true), "\u4F1A\u8B70\u306E...");
  // ...and when a wide one does not fit, a blank takes its second column.
  EXPECT_EQ(FitWidth(cjk, 10, true), "\u4F1A\u8B70\u306E... ");
  // A combining mark takes no column.
  EXPECT_EQ(FitWidth("e\u0301e\u0301", 3, true), "e\u0301e\u0301 ");
  EXPECT_EQ(FitWidth("abc", 2, true), "..");
}

TEST(IndexWidth, FitsTheLargestIndexSoThatNamesSort) {
  const struct {
    std::uint64_t count;
    int minimum;
    int width;
  } cases[] = {{0, 5, 5},       {1, 5, 5},   {100000, 5, 5}, {100001, 5, 6},
               {1000001, 5, 7}, {100, 2, 2}, {101, 2, 3},    {4294967296ull, 5, 10}};
  for (const auto& c : cases) EXPECT_EQ(IndexWidth(c.count, c.minimum), c.width) << c.count;
  EXPECT_EQ(MessageFileName(42, 6), "000042.eml");
  EXPECT_EQ(AttachmentFileName(42, 7, "a.pdf", 6, 3), "000042-007.pdf");
}

TEST(Dates, AreWrittenInTheMessagesOwnZoneAndInUtcForMbox) {
  // 2004-03-01 11:34:56 UTC
  const MailDate plus_one{1078140896, 60};
  EXPECT_EQ(ReadableDate(plus_one), "2004-03-01 12:34:56 +0100");
  EXPECT_EQ(IsoDate(plus_one), "2004-03-01T12:34:56+01:00");
  EXPECT_EQ(MboxDate(plus_one), "Mon Mar  1 11:34:56 2004");
  const MailDate minus_half{1078140896, -270};
  EXPECT_EQ(ReadableDate(minus_half), "2004-03-01 07:04:56 -0430");
  EXPECT_EQ(IsoDate(minus_half), "2004-03-01T07:04:56-04:30");
  EXPECT_EQ(IsoDate(MailDate{0, 0}), "1970-01-01T00:00:00+00:00");
}

TEST(OutputNames, ComeFromIndexesAndAPlainExtensionOnly) {
  EXPECT_EQ(MessageFileName(0), "00000.eml");
  EXPECT_EQ(MessageFileName(123456), "123456.eml");
  const struct {
    std::optional<std::string> original;
    const char* name;
  } cases[] = {
      {std::nullopt, "00007-03.bin"},        {"report.PDF", "00007-03.pdf"},
      {"archive.tar.gz", "00007-03.gz"},     {"../../../etc/passwd", "00007-03.bin"},
      {"x/../../evil.sh", "00007-03.sh"},    {"a.b/c", "00007-03.bin"},
      {"no extension", "00007-03.bin"},      {"trailing.", "00007-03.bin"},
      {"long.extension123", "00007-03.bin"}, {"umlaut.\xC3\xBC", "00007-03.bin"},
      {"space. txt", "00007-03.bin"},        {std::string("nul.t\0xt", 8), "00007-03.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttachmentFileName(7, 3, c.original), c.name) << c.original.value_or("(none)");
  }
}

}  // namespace
}  // namespace tabrix_cli
