// A part's slots: decoded content, content type, file name, its own
// header and the message it carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorvin_support.h"
#include "samples.h"

namespace quorvin_test {
namespace {

// Leaves of the sample message.
enum Leaf : MpArg { kPlain, kHtml, kReport, kForwarded, kImage, kCsv };

// Parts obtained through Part() are remembered in parts_ and closed in TearDown. That runs before
// the members are destroyed, so the parts are closed while their message is still open.
class PartTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(parsed_.result(), 0); }
  void TearDown() override {
    for (CMIMEMessagePart*& part : parts_) EXPECT_EQ(MP_CloseMessagePart(part), 0);
  }
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed LeafPart is recorded
  // and the test goes on with whatever pointer is left. Asking twice for one leaf adds two
  // entries, and TearDown expects to close both.
  CMIMEMessagePart* Part(Leaf leaf) {
    CMIMEMessagePart* part = nullptr;
    EXPECT_EQ(parsed_->LeafPart(leaf, part), 0);
    parts_.push_back(part);
    return part;
  }

  Parsed parsed_{MixedMessage()};
  std::vector<CMIMEMessagePart*> parts_;
};

TEST_F(PartTest, ContentIsTransferDecoded) {
  // The literal is split after \xdf because a hex escape takes in every hex digit that follows,
  // and the "e" would become part of it.
  EXPECT_EQ(Content(Part(kPlain)), "Gr\xfc\xdf" "e aus Berlin");  // charset untouched
  EXPECT_EQ(Content(Part(kHtml)), "<p>Hello</p>");
  EXPECT_EQ(Content(Part(kReport)), "Hello, attachment!");
  EXPECT_EQ(Content(Part(kImage)), std::string("\x89PNG\r\n\x1a\n", 8));
  // The line break before a boundary line belongs to the boundary, so the content ends at "1,2"
  // while the break between the rows stays as CR LF.
  EXPECT_EQ(Content(Part(kCsv)), "a,b\r\n1,2");
}

TEST_F(PartTest, ContentReadsFromAnOffset) {
  CMIMEMessagePart* part = Part(kReport);  // "Hello, attachment!", 18 bytes
  struct Case {
    MpArg offset;
    MpArg size;
    std::string expected;
  };
  // From offset 14 there are 18 - 14 = 4 bytes left, so a size of 100 yields "ent!". At or past
  // the end the call still returns 0 and reads nothing. ~MpArg(0) has all bits set, so an end
  // computed as offset plus size would come out as 9 and look like a valid range.
  const std::vector<Case> cases{
      {0, 5, "Hello"}, {7, 4, "atta"}, {14, 100, "ent!"}, {17, 1, "!"},
      {18, 10, ""},    {1000, 10, ""}, {~MpArg(0), 10, ""}, {3, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    // The fill makes a stray write visible. The longest expected read is 5 bytes, so buffer[read]
    // lies inside the buffer and must still be '#'; content gets no terminating NUL.
    std::memset(buffer, '#', sizeof buffer);
    std::size_t read = 999;
    ASSERT_EQ(part->Content(c.offset, Arg(buffer), c.size, Arg(&read)), 0) << c.offset;
    EXPECT_EQ(std::string(buffer, read), c.expected) << c.offset;
    EXPECT_EQ(buffer[read], '#') << "wrote past what it reported";
  }
}

TEST_F(PartTest, ContentWithoutBufferReadsNothingAndWithoutCountIsBad) {
  CMIMEMessagePart* part = Part(kReport);
  std::size_t read = 999;
  // A null buffer is accepted even with a size of 10 and sets the count to 0. A null pointer for
  // the count or for the size is a bad argument and gives 2.
  EXPECT_EQ(part->Content(0, 0, 10, Arg(&read)), 0);
  EXPECT_EQ(read, 0u);
  char buffer[4];
  EXPECT_EQ(part->Content(0, Arg(buffer), sizeof buffer, 0), 2);
  EXPECT_EQ(part->ContentSize(0), 2);
}

TEST_F(PartTest, ContentSizeIsTheDecodedSize) {
  // Sizes are in bytes after transfer decoding: the 24 base64 characters of the report give 18,
  // and the 12 of the image, one of them padding, give 8. The plain text has 16 because ü and ß
  // are one byte each in ISO-8859-1.
  for (const auto& [leaf, size] : std::vector<std::pair<Leaf, std::size_t>>{
           {kPlain, 16}, {kReport, 18}, {kImage, 8}, {kCsv, 8}}) {
    std::size_t got = 0;
    ASSERT_EQ(Part(leaf)->ContentSize(Arg(&got)), 0);
    EXPECT_EQ(got, size) << leaf;
  }
}

TEST_F(PartTest, ContentTypeIsLowerCaseTypeSlashSubtype) {
  EXPECT_EQ(Text(ContentTypeSlot(Part(kHtml))), "text/html");  // written TEXT/HTML
  EXPECT_EQ(Text(ContentTypeSlot(Part(kReport))), "application/octet-stream");
  // A message without a Content-Type field still has one leaf, and its type falls back to
  // text/plain.
  Parsed bare(SimpleMessage("Subject: no type\n"));
  ASSERT_EQ(bare.result(), 0);
  CMIMEMessagePart* part = nullptr;
  ASSERT_EQ(bare->LeafPart(0, part), 0);
  EXPECT_EQ(Text(ContentTypeSlot(part)), "text/plain");
  // Closed by hand and not through parts_, because `bare` is already destroyed when TearDown runs.
  MP_CloseMessagePart(part);
}

// The report's name is sent in two sections: `%E2%82%AC%20` is percent-decoded to the euro sign
// and a space, and `report.pdf` is appended as it stands.
TEST_F(PartTest, FileNameIsDecoded) {
  // RFC 2231 continuation in the disposition wins over Content-Type's name.
  EXPECT_EQ(Text(FileNameSlot(Part(kReport))), "€ report.pdf");
  EXPECT_EQ(Text(FileNameSlot(Part(kImage))), "über.png");  // RFC 2047 in name=
}

// The CSV part is marked as an attachment but names no file. Result 1 must leave both the buffer
// and the length as the caller set them, hence the marker values. A null length gives 2 even for a
// part that has a name.
TEST_F(PartTest, FileNameOfAPartWithoutOneIsNotFound) {
  char buffer[8] = "#######";
  std::size_t length = 999;
  EXPECT_EQ(Part(kCsv)->FileName(Arg(buffer), sizeof buffer, Arg(&length), 0, 0), 1);
  EXPECT_EQ(length, 999u);
  EXPECT_STREQ(buffer, "#######");
  EXPECT_EQ(Part(kReport)->FileName(Arg(buffer), sizeof buffer, 0, 0, 0), 2);
}

// Covers percent-encoding in two charsets, with and without a language tag between the quotes, an
// encoded word inside a quoted string, and a plain name. In the last case an empty filename counts
// as none, so the name from Content-Type is used.
TEST(PartFileName, ParameterFormsAreDecoded) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"Content-Disposition: attachment; filename*=iso-8859-1''%FCber%20alles.txt",
       "über alles.txt"},
      {"Content-Disposition: attachment; filename*=UTF-8'de'%E2%82%AC.txt", "€.txt"},
      {"Content-Disposition: attachment; filename=\"=?KOI8-R?B?8NLJ18XU?=.doc\"", "Привет.doc"},
      {"Content-Disposition: attachment; filename=\"plain name.txt\"", "plain name.txt"},
      {"Content-Disposition: attachment; filename=\"\"\nContent-Type: text/plain; name=n.txt",
       "n.txt"},
  };
  for (const auto& [field, expected] : cases) {
    // SimpleMessage expects its last header line to end in LF, which the table entries leave out.
    Parsed parsed(SimpleMessage(std::string(field) + "\n"));
    ASSERT_EQ(parsed.result(), 0) << field;
    CMIMEMessagePart* part = nullptr;
    ASSERT_EQ(parsed->LeafPart(0, part), 0);
    EXPECT_EQ(Text(FileNameSlot(part)), expected) << field;
    MP_CloseMessagePart(part);
  }
}

TEST_F(PartTest, HeaderSlotsCoverThePartsOwnHeader) {
  CMIMEMessagePart* part = Part(kReport);
  EXPECT_EQ(FieldValue(part, "content-transfer-encoding"), "base64");
  // Subject stands in the header of the whole message, and a lookup on the part must not fall
  // through to it.
  EXPECT_EQ(FieldValue(part, "Subject"), "<missing>");
  std::vector<std::string> by_index;
  std::vector<std::string> body_by_index;
  CMIMENode* node = nullptr;
  // The loop ends at the first index that does not return 0. Each node is given back inside the
  // loop, before the variable is used for the next one.
  for (MpArg i = 0; part->HeaderByIndex(i, node) == 0; ++i) {
    by_index.push_back(Text(NameSlot(node)));
    EXPECT_EQ(part->TakeBackNode(node), 0);
  }
  for (MpArg i = 0; part->BodyHeaderByIndex(i, node, 0) == 0; ++i) {
    body_by_index.push_back(Text(NameSlot(node)));
    EXPECT_EQ(part->TakeBackNode(node), 0);
  }
  const std::vector<std::string> expected{"Content-Type", "Content-Transfer-Encoding",
                                          "Content-Disposition"};
  EXPECT_EQ(by_index, expected);
  EXPECT_EQ(body_by_index, expected);
  ASSERT_EQ(part->HeaderByNameNth(Arg("CONTENT-TYPE"), node, 0), 0);
  EXPECT_EQ(part->TakeBackNode(node), 0);
  // The occurrence is counted from zero: 0 found the part's one Content-Type field, so 1 asks for
  // a second and gets "not found". A null name is a bad argument instead.
  EXPECT_EQ(part->HeaderByNameNth(Arg("Content-Type"), node, 1), 1);
  EXPECT_EQ(part->HeaderByName(0, node), 2);
}

TEST_F(PartTest, EmbeddedMessageIsTheCarriedMessage) {
  CMIMEMessagePart* part = Part(kForwarded);
  CMIMEMessage* inner = nullptr;
  ASSERT_EQ(part->EmbeddedMessage(inner), 0);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(FieldNames(inner), (std::vector<std::string>{"From", "Subject", "Content-Type"}));
  EXPECT_EQ(FieldValue(inner, "Subject"), "Weitergeleitet");
  EXPECT_EQ(LeafTypes(inner), std::vector<std::string>{"text/plain"});
  CMIMEMessagePart* leaf = nullptr;
  ASSERT_EQ(inner->LeafPart(0, leaf), 0);
  EXPECT_EQ(Content(leaf), "inner body");
  EXPECT_EQ(MP_CloseMessagePart(leaf), 0);

  // The take-back gets its own variable so that it can be compared with `inner` afterwards.
  // Success leaves the pointer set, and the message stays open until MP_CloseMessage.
  CMIMEMessage* copy = inner;
  EXPECT_EQ(part->TakeBackMessage(copy), 0);
  EXPECT_EQ(copy, inner) << "slot 13 leaves the closing to MP_CloseMessage";
  EXPECT_EQ(MP_CloseMessage(inner), 0);
  EXPECT_EQ(inner, nullptr);
}

TEST_F(PartTest, ContentOfAMessagePartIsTheMessageWithItsLineBreaks) {
  const std::string content = Content(Part(kForwarded));
  // rfind with start position 0 can match at the very beginning and nowhere else, so this is a
  // "starts with" test.
  EXPECT_EQ(content.rfind("From: Inner Sender <inner@example.org>\r\n", 0), 0u) << content;
  EXPECT_NE(content.find("\r\n\r\ninner body"), std::string::npos) << content;
  // Visits each LF in turn and requires a CR right before it. The check for i > 0 keeps content[i
  // - 1] in range when the text begins with LF.
  for (std::size_t i = content.find('\n'); i != std::string::npos; i = content.find('\n', i + 1)) {
    ASSERT_TRUE(i > 0 && content[i - 1] == '\r') << "bare LF at " << i;
  }
}

TEST_F(PartTest, OnlyAMessagePartCarriesAMessage) {
  // Any non-null address serves as a marker here and is never dereferenced. It tells a pointer
  // that was left alone from one that was set to null.
  auto* untouched = reinterpret_cast<CMIMEMessage*>(this);
  CMIMEMessage* inner = untouched;
  EXPECT_EQ(Part(kReport)->EmbeddedMessage(inner), 1);
  EXPECT_EQ(inner, untouched);
}

TEST_F(PartTest, TakeBackMessageRefusesOthersMessages) {
  CMIMEMessagePart* carrier = Part(kForwarded);
  CMIMEMessagePart* other = Part(kPlain);
  CMIMEMessage* inner = nullptr;
  ASSERT_EQ(carrier->EmbeddedMessage(inner), 0);
  // Another part's message and the top-level message are both refused with 1, a null pointer with
  // 2. None of these calls frees anything, so `inner` is still open and is closed once at the end.
  EXPECT_EQ(other->TakeBackMessage(inner), 1);
  CMIMEMessage* top = parsed_.get();
  EXPECT_EQ(carrier->TakeBackMessage(top), 1);
  CMIMEMessage* none = nullptr;
  EXPECT_EQ(carrier->TakeBackMessage(none), 2);
  EXPECT_EQ(MP_CloseMessage(inner), 0);
}

}  // namespace
}  // namespace quorvin_test
