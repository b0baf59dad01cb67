/*
 * Checks how messages are framed in an mboxrd file, where a line beginning with "From " separates
 * one message from the next. The quoter puts a '>' before each line made of any number of '>' and
 * then "From ", and holds back a line start it cannot judge yet. The writer sends its text through
 * that quoting to a byte sink, with Begin, Write and End for each message, or Drop to give one up.
 * Two helpers quote text in pieces of a chosen size and undo the quoting, so that a round trip can
 * be compared.
 */
#include "output/mbox_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabrix_cli {
namespace {

// The piece size must not be 0, or the loop would never advance. Finish is needed at the end to
// release bytes still held back, such as a last "Fro".
std::string Quote(const std::string& text, std::size_t piece) {
  MboxrdQuoter quoter;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += piece) {
    quoter.Feed(text.data() + i, std::min(piece, text.size() - i), &out);
  }
  quoter.Finish(&out);
  return out;
}

// What an mboxrd reader does: one '>' off every line that is '>'s + "From ".
std::string Unquote(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The line feed stays with its line, and a last line without one runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    const std::size_t quotes = line.find_first_not_of('>');
    // Only a line with at least one '>' loses one: ">>From x" has two and becomes ">From x", while
    // a bare "From " is left alone.
    if (quotes != std::string::npos && quotes > 0 && line.compare(quotes, 5, "From ") == 0) {
      line.erase(0, 1);
    }
    out += line;
    start = end;
  }
  return out;
}

struct QuoteCase {
  const char* in;
  const char* out;
};

TEST(MboxrdQuoter, QuotesEveryLineThatCouldBeReadAsASeparator) {
  const QuoteCase cases[] = {
      {"From me\r\n", ">From me\r\n"},
      {"a\r\nFrom here on\r\n", "a\r\n>From here on\r\n"},
      {">From x\n", ">>From x\n"},
      {">>>From x\n", ">>>>From x\n"},
      {"From\r\n", "From\r\n"},  // no blank after it: not a separator
      {"Fromage\n", "Fromage\n"},
      {" From x\n", " From x\n"},  // not at the line start
      {"x From y\n", "x From y\n"},
      {">Frm x\n", ">Frm x\n"},
      {"From ", ">From "},  // last line without a line feed
      {"Fro", "Fro"},       // held back, then given out as it is
      {">>", ">>"},
      {"\n\nFrom a\n\n>From b\n", "\n\n>From a\n\n>>From b\n"},
      {"from x\n", "from x\n"},  // case matters
      {"", ""},
  };
  for (const QuoteCase& c : cases) {
    // A piece of 1000 is longer than these inputs, so each nonempty one is fed in a single call.
    EXPECT_EQ(Quote(c.in, 1000), c.out) << "input: " << c.in;
  }
}

TEST(MboxrdQuoter, GivesTheSameBytesWhateverThePieceSize) {
  const std::string text =
      "Subject: x\r\n\r\nFrom the start\r\n>From quoted\r\n>>From twice\r\nFromage\r\n"
      ">Fr\r\nFrom";
  const std::string whole = Quote(text, text.size());
  // "From " is five bytes, so these sizes cut it at different places across calls. The text ends
  // in "From", which can be settled only by Finish.
  for (std::size_t piece = 1; piece <= 9; ++piece) {
    EXPECT_EQ(Quote(text, piece), whole) << "piece size " << piece;
  }
  EXPECT_EQ(Unquote(whole), text);
}

TEST(MboxWriter, FramesEachMessageSoThatItComesBackWhole) {
  struct Collect final : ByteSink {
    bool Write(const char* data, std::size_t size) override {
      bytes.append(data, size);
      return true;
    }
    std::string bytes;
  } file;
  MboxWriter writer(&file);
  ASSERT_TRUE(writer.Begin("a@example.org", "Mon Mar  1 11:34:56 2004"));
  ASSERT_TRUE(writer.Write("Subject: x\r\n\r\nFrom y\r\n", 22));
  ASSERT_TRUE(writer.End());
  ASSERT_TRUE(writer.Begin("", "Thu Jan  1 00:00:00 1970"));
  // This text has no line end, so End has to add one before the blank line; the first message
  // ended in one and gets the blank line only.
  ASSERT_TRUE(writer.Write("no line end", 11));
  ASSERT_TRUE(writer.End());
  // A blank in the address would shift the fields of the separator line, so MAILER-DAEMON stands
  // in for it, as for an empty address.
  ASSERT_TRUE(writer.Begin("two words", "Thu Jan  1 00:00:00 1970"));
  ASSERT_TRUE(writer.End());
  // Readers take the line for ASCII: a damaged address must not break it.
  ASSERT_TRUE(writer.Begin("g\xD4rc@example.org", "Thu Jan  1 00:00:00 1970"));
  ASSERT_TRUE(writer.End());
  EXPECT_EQ(file.bytes,
            "From a@example.org Mon Mar  1 11:34:56 2004\n"
            "Subject: x\r\n\r\n>From y\r\n\n"
            "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"
            "no line end\n\n"
            "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n\n"
            "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n\n");
}

TEST(MboxWriter, DropForgetsTheMessageBeingWritten) {
  struct Collect final : ByteSink {
    bool Write(const char* data, std::size_t size) override {
      bytes.append(data, size);
      return true;
    }
    std::string bytes;
  } file;
  MboxWriter writer(&file);
  ASSERT_TRUE(writer.Begin("a@b", "D"));
  ASSERT_TRUE(writer.Write("Fro", 3));  // held back by the quoter
  // Without this the held "Fro" would come out in front of the next message's text. Drop does not
  // take back what has reached the sink, which is why the caller clears that itself.
  writer.Drop();
  file.bytes.clear();  // the caller cuts the file back
  ASSERT_TRUE(writer.Begin("c@d", "D"));
  ASSERT_TRUE(writer.Write("x\n", 2));
  ASSERT_TRUE(writer.End());
  EXPECT_EQ(file.bytes, "From c@d D\nx\n\n");
}

}  // namespace
}  // namespace tabrix_cli
