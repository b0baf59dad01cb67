// A message's slots: its header fields, its body's MIME header, its leaves
// and attachments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvin_support.h"
#include "samples.h"

namespace quorvin_test {
namespace {

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(parsed_.result(), 0); }
  CMIMEMessage* message() { return parsed_.get(); }

  Parsed parsed_{MixedMessage()};
};

TEST_F(MessageTest, HeaderByIndexGivesEveryFieldInInputOrder) {
  // GMime files Content-Type under the body; the header still lists it in
  // its place.
  const std::vector<std::string> expected{"Received", "Received", "From",         "To",
                                          "Cc",       "Subject",  "Date",         "MIME-Version",
                                          "Content-Type", "X-Japanese"};
  EXPECT_EQ(FieldNames(message()), expected);
}

TEST_F(MessageTest, HeaderByIndexPastTheLastFieldIsNotFound) {
  auto* untouched = reinterpret_cast<CMIMENode*>(this);
  CMIMENode* node = untouched;
  EXPECT_EQ(message()->HeaderByIndex(10, node), 1);
  EXPECT_EQ(message()->HeaderByIndex(~MpArg(0), node), 1);
  EXPECT_EQ(node, untouched);
}

TEST_F(MessageTest, HeaderByNameIgnoresAsciiCase) {
  for (const char* name : {"Subject", "subject", "SUBJECT", "sUbJeCt"}) {
    EXPECT_EQ(FieldValue(message(), name), "Grüße und Grüße aus Berlin") << name;
  }
  EXPECT_EQ(FieldValue(message(), "content-type"), "multipart/mixed; boundary=\"outer\"");
}

TEST_F(MessageTest, HeaderByNameOfAnAbsentFieldIsNotFoundAndNullIsBad) {
  CMIMENode* node = nullptr;
  EXPECT_EQ(message()->HeaderByName(Arg("Subjec"), node), 1);
  EXPECT_EQ(message()->HeaderByName(0, node), 2);
  EXPECT_EQ(message()->HeaderByNameNth(0, node, 0), 2);
  EXPECT_EQ(node, nullptr);
}

TEST_F(MessageTest, HeaderByNameNthCountsFieldsOfThatNameFromZero) {
  const std::vector<std::pair<MpArg, std::string>> cases{
      {0, "from mx.example.org by in.example.com; Wed, 02 Jul 2003 21:05:12 +0000"},
      {1, "from laptop by mx.example.org; Wed, 02 Jul 2003 14:05:10 -0700"}};
  for (const auto& [n, value] : cases) {
    CMIMENode* node = nullptr;
    ASSERT_EQ(message()->HeaderByNameNth(Arg("received"), node, n), 0) << n;
    EXPECT_EQ(Text(RawSlot(node)), value);
    EXPECT_EQ(message()->TakeBackNode(node), 0);
  }
  CMIMENode* node = nullptr;
  EXPECT_EQ(message()->HeaderByNameNth(Arg("Received"), node, 2), 1);
  ASSERT_EQ(message()->HeaderByNameNth(Arg("Subject"), node, 0), 0);
  EXPECT_EQ(Text(NameSlot(node)), "Subject");
  EXPECT_EQ(message()->TakeBackNode(node), 0);
}

TEST_F(MessageTest, BodyHeaderByIndexGivesTheBodysMimeFields) {
  CMIMENode* node = nullptr;
  ASSERT_EQ(message()->BodyHeaderByIndex(0, node, 0), 0);
  EXPECT_EQ(Text(NameSlot(node)), "Content-Type");
  EXPECT_EQ(message()->TakeBackNode(node), 0);
  EXPECT_EQ(message()->BodyHeaderByIndex(1, node, 0), 1);

  Parsed single(SimpleMessage(
      "From: a@b.c\nContent-Type: text/plain\nSubject: s\nContent-Transfer-Encoding: 8bit\n"));
  ASSERT_EQ(single.result(), 0);
  std::vector<std::string> names;
  for (MpArg i = 0; single->BodyHeaderByIndex(i, node, 0) == 0; ++i) {
    names.push_back(Text(NameSlot(node)));
    EXPECT_EQ(single->TakeBackNode(node), 0);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Content-Transfer-Encoding"}));
}

TEST_F(MessageTest, LeafPartsComeDepthFirst) {
  const std::vector<std::string> expected{"text/plain", "text/html", "application/octet-stream",
                                          "message/rfc822", "image/png", "text/csv"};
  EXPECT_EQ(LeafTypes(message()), expected);
  CMIMEMessagePart* part = nullptr;
  EXPECT_EQ(message()->LeafPart(6, part), 1);
  EXPECT_EQ(part, nullptr);
}

TEST_F(MessageTest, AttachmentsAreLeavesWithAFileNameOrDispositionAttachment) {
  // Not the inline message/rfc822 part, nor the text without a name.
  const std::vector<std::string> expected{"application/octet-stream", "image/png", "text/csv"};
  EXPECT_EQ(AttachmentTypes(message()), expected);
  CMIMEMessagePart* part = nullptr;
  EXPECT_EQ(message()->Attachment(3, part), 1);
  EXPECT_EQ(part, nullptr);
}

TEST(MessageShapes, LeavesAndAttachmentsOfOtherShapes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> leaves;
    std::vector<std::string> attachments;
  };
  const std::vector<Case> cases{
      {"one part", SimpleMessage("Subject: s\n"), {"text/plain"}, {}},
      {"one part with a name",
       SimpleMessage("Content-Type: application/pdf; name=\"a.pdf\"\n"),
       {"application/pdf"},
       {"application/pdf"}},
      {"empty multipart",
       SimpleMessage("Content-Type: multipart/mixed; boundary=b\n", "--b--\n"),
       {},
       {}},
      {"nested",
       SimpleMessage("Content-Type: multipart/mixed; boundary=a\n",
                     "--a\nContent-Type: multipart/related; boundary=b\n\n"
                     "--b\nContent-Type: text/html\n\nh\n"
                     "--b\nContent-Type: image/gif\nContent-Disposition: inline; filename=i.gif\n\ng\n"
                     "--b--\n--a\nContent-Type: text/plain\n\nt\n--a--\n"),
       {"text/html", "image/gif", "text/plain"},
       {"image/gif"}},
  };
  for (const Case& c : cases) {
    Parsed parsed(c.text);
    ASSERT_EQ(parsed.result(), 0) << c.name;
    EXPECT_EQ(LeafTypes(parsed.get()), c.leaves) << c.name;
    EXPECT_EQ(AttachmentTypes(parsed.get()), c.attachments) << c.name;
  }
}

TEST(MessageText, SubjectsAreDecodedToUtf8) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "Café crème"},
      {"=?utf-8?b?R3LDvMOfZQ==?=", "Grüße"},
      {"=?KOI8-R?B?8NLJ18XU?=", "Привет"},
      {"=?Shift_JIS?B?k/qWe4zq?=", "日本語"},
      {"=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=", "ab"},
      {"plain =?UTF-8?Q?=E2=82=AC?= 5", "plain € 5"},
      {"Caf\xe9 undeclared", "Café undeclared"},
      {"=?bogus-charset?Q?x?=", "x"},
  };
  for (const auto& [encoded, expected] : cases) {
    Parsed parsed(SimpleMessage(std::string("Subject: ") + encoded + "\n"));
    ASSERT_EQ(parsed.result(), 0) << encoded;
    EXPECT_EQ(FieldValue(parsed.get(), "Subject"), expected) << encoded;
  }
}

TEST(MessageText, DecodedValuesAreValidUtf8WhateverTheBytes) {
  Parsed parsed(SimpleMessage("Subject: \x80\xff\xfe =?UTF-8?B?/w==?=\n"));
  ASSERT_EQ(parsed.result(), 0);
  const std::string value = FieldValue(parsed.get(), "Subject");
  EXPECT_FALSE(value.empty());
  EXPECT_TRUE(IsUtf8(value)) << value;
}

}  // namespace
}  // namespace quorvin_test
