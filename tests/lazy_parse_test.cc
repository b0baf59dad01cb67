#include <gtest/gtest.h>

#include "message/message_access.h"
#include "message/message_stream.h"
#include "support/mime_fixture.h"

namespace {

using LazyParseTest = testing_support::MimeFixture;

TEST_F(LazyParseTest, TwoOperationsParseOnceAndTheLibrarySeesTheRawBytes) {
  mime_double::SetStreamChunk(7);  // many small reads, the last one short
  Parse();
  Parse();
  EXPECT_EQ(Count("MP_OpenMessage"), 1u);
  EXPECT_EQ(mime_double::LastStreamBytes(), kText);
}

TEST_F(LazyParseTest, NonParsingOperationsFailOnAFreshMessage) {
  CNodeWrapper* node = nullptr;
  CPartWrapper* part = nullptr;
  EXPECT_EQ(message_->OpenNode5(0, node), tabrix::kAbandoned);
  EXPECT_EQ(message_->OpenPart13(0, part), tabrix::kAbandoned);
  EXPECT_TRUE(mime_double::Calls().empty());
  Parse();
  EXPECT_EQ(message_->OpenNode5(0, node), tabrix::kOk);
  EXPECT_EQ(Count("Message.HeaderByIndex"), 1u);
  EXPECT_EQ(message_->CloseNode(node), tabrix::kOk);
}

TEST_F(LazyParseTest, RejectedMessageIsTriedAgainEachTime) {
  mime_double::SetResult("MP_OpenMessage", 3);
  CNodeWrapper* node = nullptr;
  CPartWrapper* part = nullptr;
  EXPECT_EQ(message_->OpenNode6(1, node), tabrix::kAbandoned);
  EXPECT_EQ(message_->OpenNode7(1, node, 2), tabrix::kAbandoned);
  EXPECT_EQ(message_->OpenNode8(1, node, 0), tabrix::kAbandoned);
  EXPECT_EQ(message_->OpenPart12(0, part), tabrix::kAbandoned);
  auto opens = mime_double::CallsOf("MP_OpenMessage");
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(tabrix::MessageAccess::ParsedMessage(*message_), nullptr);
  // Closing an unparsed message calls nothing.
  folder_->get()->CloseMessage(message_);
  EXPECT_EQ(Count("MP_CloseMessage"), 0u);
}

TEST_F(LazyParseTest, CloseNodeOnUnparsedMessageKeepsTheWrapper) {
  CNodeWrapper wrapper;
  CNodeWrapper* node = &wrapper;
  EXPECT_EQ(message_->CloseNode(node), tabrix::kNullPointer);
  EXPECT_EQ(node, &wrapper);
}

TEST_F(LazyParseTest, DestructionClosesTheParseOnce) {
  Parse();
  folder_->get()->CloseMessage(message_);
  EXPECT_EQ(Count("MP_CloseMessage"), 1u);
  EXPECT_EQ(mime_double::Calls().back().op, "MP_CloseMessage");
}

TEST_F(LazyParseTest, StreamReportsEveryFailureAsMinusOne) {
  CMessageStream stream;
  int got = 5;
  char buffer[64];
  EXPECT_EQ(stream.Read(0, &got, buffer, 10), tabrix::kNullPointer);
  EXPECT_EQ(got, 5);
  stream.target = message_;
  EXPECT_EQ(stream.Read(0, &got, buffer, 10), tabrix::kOk);
  EXPECT_EQ(got, 10);
  int size = 0;
  message_->GetSize(&size);
  EXPECT_EQ(stream.Read(static_cast<std::uint32_t>(size), &got, buffer, 10), tabrix::kNullPointer);
  EXPECT_EQ(stream.Read(0, &got, nullptr, 10), tabrix::kNullPointer);
}

}  // namespace
