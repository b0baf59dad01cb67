// A node's slots: name, raw and decoded value, parameters, date; and the
// text rule every text slot follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quorvin_support.h"
#include "samples.h"

namespace quorvin_test {
namespace {

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(parsed_.result(), 0); }
  void TearDown() override {
    for (CMIMENode*& node : nodes_) EXPECT_EQ(parsed_->TakeBackNode(node), 0);
  }
  CMIMENode* Field(const char* name) {
    CMIMENode* node = nullptr;
    EXPECT_EQ(parsed_->HeaderByName(Arg(name), node), 0) << name;
    nodes_.push_back(node);
    return node;
  }

  Parsed parsed_{MixedMessage()};
  std::vector<CMIMENode*> nodes_;
};

TEST_F(NodeTest, NameRawAndDecodedValue) {
  CMIMENode* from = Field("from");
  EXPECT_EQ(Text(NameSlot(from)), "From");
  EXPECT_EQ(Text(RawSlot(from)), "=?ISO-8859-1?Q?Andr=E9_M=FCller?= <andre@example.org>");
  EXPECT_EQ(Text(DecodedSlot(from)), "André Müller <andre@example.org>");
  CMIMENode* cc = Field("Cc");
  EXPECT_EQ(Text(DecodedSlot(cc)), "Привет <privet@example.ru>");
  EXPECT_EQ(Text(DecodedSlot(Field("X-Japanese"))), "日本語");
}

TEST_F(NodeTest, RawValueKeepsFoldsAndDecodedValueJoinsThem) {
  CMIMENode* subject = Field("Subject");
  EXPECT_EQ(Text(RawSlot(subject)),
            "=?UTF-8?B?R3LDvMOfZQ==?= =?ISO-8859-1?Q?_und_Gr=FC=DFe?=\r\n aus Berlin");
  EXPECT_EQ(Text(DecodedSlot(subject)), "Grüße und Grüße aus Berlin");
}

// Each text slot, given every interesting buffer size: at most size - 1
// bytes and a NUL, nothing beyond, the full length always.
TEST_F(NodeTest, EveryTextSlotTruncatesAndReportsTheFullLength) {
  CMIMEMessagePart* report = nullptr;
  ASSERT_EQ(parsed_->LeafPart(2, report), 0);
  CMIMENode* to = Field("To");
  CMIMEList* list = nullptr;
  ASSERT_EQ(to->AddressList(list), 0);
  CMIMEItem* item = nullptr;
  ASSERT_EQ(list->Mailbox(1, item), 0);
  const std::vector<std::pair<const char*, TextSlot>> slots{
      {"name", NameSlot(Field("Subject"))},
      {"raw", RawSlot(Field("Subject"))},
      {"decoded", DecodedSlot(Field("Subject"))},
      {"content type", ContentTypeSlot(report)},
      {"file name", FileNameSlot(report)},
      {"display name", DisplayNameSlot(item)},
      {"address", AddressSlot(item)},
  };
  for (const auto& [label, slot] : slots) {
    const std::string full = Text(slot);
    ASSERT_GE(full.size(), 2u) << label;
    for (std::size_t size : {std::size_t(1), std::size_t(2), full.size(), full.size() + 1,
                             full.size() + 5}) {
      std::string buffer(full.size() + 8, '#');
      std::size_t length = 0;
      ASSERT_EQ(slot(Arg(buffer.data()), size, Arg(&length)), 0) << label << " " << size;
      EXPECT_EQ(length, full.size()) << label << " " << size;
      const std::size_t copied = std::min(size - 1, full.size());
      EXPECT_EQ(buffer.substr(0, copied), full.substr(0, copied)) << label << " " << size;
      EXPECT_EQ(buffer[copied], '\0') << label << " " << size;
      EXPECT_EQ(buffer.find_first_not_of('#', copied + 1), std::string::npos)
          << label << " wrote past size " << size;
    }
    std::size_t length = 0;
    EXPECT_EQ(slot(0, 100, Arg(&length)), 0) << label << ": null buffer is a length query";
    EXPECT_EQ(length, full.size()) << label;
    char buffer[4];
    EXPECT_EQ(slot(Arg(buffer), sizeof buffer, 0), 2) << label << ": null length";
  }
  EXPECT_EQ(list->TakeBackItem(item), 0);
  EXPECT_EQ(to->TakeBackList(list), 0);
  EXPECT_EQ(MP_CloseMessagePart(report), 0);
}

TEST_F(NodeTest, ContentTypeParametersAreChildNodes) {
  Parsed parsed(SimpleMessage(
      "Content-Type: text/plain; charset=\"ISO-8859-1\"; format=flowed;\n"
      " name*=UTF-8''%E2%82%AC.txt\n"));
  ASSERT_EQ(parsed.result(), 0);
  CMIMEMessagePart* part = nullptr;
  ASSERT_EQ(parsed->LeafPart(0, part), 0);
  CMIMENode* type = nullptr;
  ASSERT_EQ(part->HeaderByName(Arg("Content-Type"), type), 0);
  int count = -1;
  ASSERT_EQ(type->ParameterCount(Arg(&count)), 0);
  EXPECT_EQ(count, 3);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"charset", "ISO-8859-1"}, {"format", "flowed"}, {"name", "€.txt"}};
  for (int i = 0; i < count; ++i) {
    CMIMENode* parameter = nullptr;
    ASSERT_EQ(type->ParameterByIndex(i, parameter), 0);
    EXPECT_EQ(Text(NameSlot(parameter)), expected[i].first);
    EXPECT_EQ(Text(DecodedSlot(parameter)), expected[i].second);
    EXPECT_EQ(Text(RawSlot(parameter)), expected[i].second);
    EXPECT_EQ(type->TakeBackNode(parameter), 0);
  }
  CMIMENode* parameter = nullptr;
  EXPECT_EQ(type->ParameterByIndex(3, parameter), 1);
  ASSERT_EQ(type->ParameterByName(Arg("FORMAT"), parameter), 0);
  EXPECT_EQ(Text(DecodedSlot(parameter)), "flowed");
  int nested = -1;
  EXPECT_EQ(parameter->ParameterCount(Arg(&nested)), 0);
  EXPECT_EQ(nested, 0);
  CMIMEList* list = nullptr;
  EXPECT_EQ(parameter->AddressList(list), 1);
  EXPECT_EQ(type->TakeBackNode(parameter), 0);
  EXPECT_EQ(type->ParameterByName(Arg("boundary"), parameter), 1);
  EXPECT_EQ(type->ParameterByName(0, parameter), 2);
  EXPECT_EQ(type->ParameterCount(0), 2);
  EXPECT_EQ(part->TakeBackNode(type), 0);
  MP_CloseMessagePart(part);
}

TEST_F(NodeTest, DispositionParametersJoinRfc2231Continuations) {
  CMIMEMessagePart* report = nullptr;
  ASSERT_EQ(parsed_->LeafPart(2, report), 0);
  CMIMENode* disposition = nullptr;
  ASSERT_EQ(report->HeaderByName(Arg("content-disposition"), disposition), 0);
  int count = -1;
  ASSERT_EQ(disposition->ParameterCount(Arg(&count)), 0);
  EXPECT_EQ(count, 1);
  CMIMENode* filename = nullptr;
  ASSERT_EQ(disposition->ParameterByName(Arg("filename"), filename), 0);
  EXPECT_EQ(Text(DecodedSlot(filename)), "€ report.pdf");
  EXPECT_EQ(disposition->TakeBackNode(filename), 0);
  EXPECT_EQ(report->TakeBackNode(disposition), 0);
  MP_CloseMessagePart(report);
}

TEST_F(NodeTest, OtherFieldsHaveNoParameters) {
  CMIMENode* subject = Field("Subject");
  int count = -1;
  ASSERT_EQ(subject->ParameterCount(Arg(&count)), 0);
  EXPECT_EQ(count, 0);
  CMIMENode* parameter = nullptr;
  EXPECT_EQ(subject->ParameterByIndex(0, parameter), 1);
  EXPECT_EQ(subject->ParameterByName(Arg("charset"), parameter), 1);
  EXPECT_EQ(parameter, nullptr);
}

TEST(NodeDate, DateGivesUnixTimeAndZoneMinutes) {
  struct Case {
    const char* value;
    std::int64_t time;
    int zone;
  };
  const std::vector<Case> cases{
      {"Wed, 02 Jul 2003 14:05:09 -0700", 1057179909, -420},
      {"2 Jul 2003 14:05 +0530", 1057134900, 330},
      {"Tue, 1 Jul 2003 10:52:37 EST", 1057074757, -300},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0, 0},
      {"Wed, 02 Jul 2003 14:05:09 -0700 (PDT)", 1057179909, -420},
  };
  for (const Case& c : cases) {
    Parsed parsed(SimpleMessage(std::string("Date: ") + c.value + "\n"));
    ASSERT_EQ(parsed.result(), 0);
    CMIMENode* date = nullptr;
    ASSERT_EQ(parsed->HeaderByName(Arg("Date"), date), 0);
    std::int64_t time = -1;
    int zone = -1;
    EXPECT_EQ(date->Date(Arg(&time), Arg(&zone)), 0) << c.value;
    EXPECT_EQ(time, c.time) << c.value;
    EXPECT_EQ(zone, c.zone) << c.value;
    parsed->TakeBackNode(date);
  }
}

TEST_F(NodeTest, DateOfAValueThatIsNoDateFails) {
  std::int64_t time = -1;
  int zone = -1;
  EXPECT_EQ(Field("Subject")->Date(Arg(&time), Arg(&zone)), 3);
  EXPECT_EQ(time, -1);
  EXPECT_EQ(zone, -1);
  CMIMENode* date = Field("Date");
  EXPECT_EQ(date->Date(0, Arg(&zone)), 2);
  EXPECT_EQ(date->Date(Arg(&time), 0), 2);
  EXPECT_EQ(time, -1);
}

}  // namespace
}  // namespace quorvin_test
