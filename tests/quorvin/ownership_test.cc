// Who frees what: take-backs, foreign pointers, and everything a caller
// never gives back (the sanitizer build reports a leak if that is lost).
#include <gtest/gtest.h>

#include <string>

#include "quorvin_support.h"
#include "samples.h"

namespace quorvin_test {
namespace {

// A fatal failure in SetUp keeps the test body from running, so the tests can use parsed_->
// without first checking that the sample opened.
class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(parsed_.result(), 0); }
  Parsed parsed_{MixedMessage()};
};

TEST_F(OwnershipTest, EveryHandOutIsANewObjectTakenBackOnce) {
  CMIMENode* first = nullptr;
  CMIMENode* second = nullptr;
  ASSERT_EQ(parsed_->HeaderByIndex(0, first), 0);
  ASSERT_EQ(parsed_->HeaderByIndex(0, second), 0);
  EXPECT_NE(first, second);
  // TakeBackNode sets the caller's pointer to null on success, so a second variable has to keep
  // the old address. That separates two refusals: 1 for an address that is no longer handed out, 2
  // for a null pointer.
  CMIMENode* copy = first;
  EXPECT_EQ(parsed_->TakeBackNode(first), 0);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(parsed_->TakeBackNode(copy), 1) << "already taken back";
  EXPECT_EQ(parsed_->TakeBackNode(first), 2);
  EXPECT_EQ(Text(NameSlot(second)), "Received") << "the other one is untouched";
  EXPECT_EQ(parsed_->TakeBackNode(second), 0);
}

TEST_F(OwnershipTest, TakeBackRefusesObjectsOfOtherOwners) {
  CMIMEMessagePart* part = nullptr;
  ASSERT_EQ(parsed_->LeafPart(0, part), 0);
  CMIMENode* of_part = nullptr;
  ASSERT_EQ(part->HeaderByIndex(0, of_part), 0);
  // A node belongs to the object that handed it out, here the part and not the message. The
  // refusal leaves the pointer set and the node readable, so it can still go back to the part at
  // the end.
  EXPECT_EQ(parsed_->TakeBackNode(of_part), 1);
  EXPECT_NE(of_part, nullptr);
  EXPECT_EQ(Text(NameSlot(of_part)), "Content-Type");

  CMIMENode* to = nullptr;
  CMIMENode* from = nullptr;
  ASSERT_EQ(parsed_->HeaderByName(Arg("To"), to), 0);
  ASSERT_EQ(parsed_->HeaderByName(Arg("From"), from), 0);
  CMIMEList* list = nullptr;
  ASSERT_EQ(to->AddressList(list), 0);
  // The same rule holds a level lower: a list goes back to its own node, an item to its own list.
  // After each refusal the object is used again, which shows that it was not freed.
  EXPECT_EQ(from->TakeBackList(list), 1);
  CMIMEList* other = nullptr;
  ASSERT_EQ(from->AddressList(other), 0);
  CMIMEItem* item = nullptr;
  ASSERT_EQ(list->Mailbox(0, item), 0);
  EXPECT_EQ(other->TakeBackItem(item), 1);
  // From here everything is returned from the inside out: the item before its list, the lists
  // before their nodes, and the part's node before the part is closed.
  EXPECT_EQ(list->TakeBackItem(item), 0);
  EXPECT_EQ(from->TakeBackList(other), 0);
  EXPECT_EQ(to->TakeBackList(list), 0);
  EXPECT_EQ(parsed_->TakeBackNode(to), 0);
  EXPECT_EQ(parsed_->TakeBackNode(from), 0);
  EXPECT_EQ(part->TakeBackNode(of_part), 0);
  EXPECT_EQ(MP_CloseMessagePart(part), 0);
}

// Builds chains several owners deep (node, list, item; node, parameter; part, node) and leaves
// them all open, the part included. The test passes when the calls succeed and the fixture can
// then close the message.
TEST_F(OwnershipTest, WhatIsNeverGivenBackIsFreedWithItsOwner) {
  CMIMENode* node = nullptr;
  ASSERT_EQ(parsed_->HeaderByName(Arg("To"), node), 0);
  CMIMEList* list = nullptr;
  ASSERT_EQ(node->AddressList(list), 0);
  CMIMEItem* item = nullptr;
  ASSERT_EQ(list->Entry(0, item), 0);
  CMIMENode* type = nullptr;
  ASSERT_EQ(parsed_->HeaderByName(Arg("Content-Type"), type), 0);
  CMIMENode* boundary = nullptr;
  ASSERT_EQ(type->ParameterByIndex(0, boundary), 0);
  CMIMEMessagePart* part = nullptr;
  ASSERT_EQ(parsed_->LeafPart(4, part), 0);
  CMIMENode* encoding = nullptr;
  ASSERT_EQ(part->HeaderByIndex(1, encoding), 0);
  std::size_t size = 0;
  ASSERT_EQ(part->ContentSize(Arg(&size)), 0);
  // parsed_ closes the message and with it everything above.
}

// Only MP_CloseMessage frees an embedded message, so a caller may close the
// part first, or even the message it came from.
TEST(EmbeddedMessage, OutlivesItsPartAndItsMessage) {
  // Both pointers are declared outside the block because b is still read after `parsed` has closed
  // the outer message.
  CMIMEMessage* a = nullptr;
  CMIMEMessage* b = nullptr;
  {
    Parsed parsed(MixedMessage());
    ASSERT_EQ(parsed.result(), 0);
    CMIMEMessagePart* part = nullptr;
    ASSERT_EQ(parsed->LeafPart(3, part), 0);
    ASSERT_EQ(part->EmbeddedMessage(a), 0);
    ASSERT_EQ(part->EmbeddedMessage(b), 0);
    EXPECT_NE(a, b);
    // TakeBackMessage accepts the message but does not free it, so MP_CloseMessage has to follow.
    // It is the close that sets a to null.
    EXPECT_EQ(part->TakeBackMessage(a), 0);
    EXPECT_EQ(MP_CloseMessage(a), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(MP_CloseMessagePart(part), 0);
    EXPECT_EQ(FieldValue(b, "Subject"), "Weitergeleitet");
  }
  CMIMEMessagePart* leaf = nullptr;
  ASSERT_EQ(b->LeafPart(0, leaf), 0);
  EXPECT_EQ(Content(leaf), "inner body");
  EXPECT_EQ(MP_CloseMessagePart(leaf), 0);
  EXPECT_EQ(MP_CloseMessage(b), 0);
}

}  // namespace
}  // namespace quorvin_test
