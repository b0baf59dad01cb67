#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "message/message_access.h"
#include "support/alloc_fault.h"
#include "support/mime_fixture.h"

namespace {

// A parsed message with one of each wrapper opened from it.
class MimeWrappersTest : public testing_support::MimeFixture {
 public:
  void SetUp() override {
    MimeFixture::SetUp();
    Parse();
    ASSERT_EQ(message_->OpenPart12(0, part_), tabrix::kOk);
    ASSERT_EQ(message_->OpenNode6(reinterpret_cast<MimeArg>("From"), node_), tabrix::kOk);
    ASSERT_EQ(node_->OpenList(list_), tabrix::kOk);
    ASSERT_EQ(list_->OpenItem0(0, item_), tabrix::kOk);
  }
  void TearDown() override {
    alloc_faults::Disarm();
    if (item_ != nullptr) list_->CloseItem(item_);
    if (list_ != nullptr) node_->CloseList(list_);
    if (node_ != nullptr) message_->CloseNode(node_);
    if (part_ != nullptr) message_->ClosePart(part_);
    MimeFixture::TearDown();
  }

  CFolderMessage* message() { return message_; }
  CPartWrapper* part() { return part_; }
  CNodeWrapper* node() { return node_; }
  CListWrapper* list() { return list_; }

  CPartWrapper* part_ = nullptr;
  CNodeWrapper* node_ = nullptr;
  CListWrapper* list_ = nullptr;
  CItemWrapper* item_ = nullptr;
};

// One open operation with its close, type-erased over the wrapper type.
struct OpenCase {
  const char* name;
  const char* library_op;  // the library call that hands the object out
  const char* take_back;   // how it goes back on close ("" : the message's own opens give nothing
                           // back on -2)
  bool gives_back_on_no_memory;
  std::function<int(MimeWrappersTest&, void*&)> open;
  std::function<int(MimeWrappersTest&, void*&)> close;
};

template <typename W, typename Open, typename Close>
OpenCase Make(const char* name, const char* op, const char* take_back, bool gives_back, Open open,
              Close close) {
  return {name,
          op,
          take_back,
          gives_back,
          [open](MimeWrappersTest& t, void*& out) {
            W* p = static_cast<W*>(out);
            int r = open(t, p);
            out = p;
            return r;
          },
          [close](MimeWrappersTest& t, void*& out) {
            W* p = static_cast<W*>(out);
            int r = close(t, p);
            out = p;
            return r;
          }};
}

std::vector<OpenCase> AllOpens() {
  using T = MimeWrappersTest;
  auto msg_close = [](T& t, CNodeWrapper*& n) { return t.message()->CloseNode(n); };
  auto part_close = [](T& t, CNodeWrapper*& n) { return t.part()->CloseNode(n); };
  auto node_close = [](T& t, CNodeWrapper*& n) { return t.node()->CloseNode(n); };
  auto item_close = [](T& t, CItemWrapper*& i) { return t.list()->CloseItem(i); };
  return {
      Make<CNodeWrapper>(
          "message 5", "Message.HeaderByIndex", "Message.TakeBackNode", false,
          [](T& t, CNodeWrapper*& n) { return t.message()->OpenNode5(2, n); }, msg_close),
      Make<CNodeWrapper>(
          "message 6", "Message.HeaderByName", "Message.TakeBackNode", false,
          [](T& t, CNodeWrapper*& n) { return t.message()->OpenNode6(2, n); }, msg_close),
      Make<CNodeWrapper>(
          "message 7", "Message.HeaderByNameNth", "Message.TakeBackNode", false,
          [](T& t, CNodeWrapper*& n) { return t.message()->OpenNode7(2, n, 3); }, msg_close),
      Make<CNodeWrapper>(
          "message 8", "Message.BodyHeaderByIndex", "Message.TakeBackNode", false,
          [](T& t, CNodeWrapper*& n) { return t.message()->OpenNode8(2, n, 0); }, msg_close),
      Make<CPartWrapper>(
          "message 12", "Message.LeafPart", "MP_CloseMessagePart", false,
          [](T& t, CPartWrapper*& p) { return t.message()->OpenPart12(2, p); },
          [](T& t, CPartWrapper*& p) { return t.message()->ClosePart(p); }),
      Make<CPartWrapper>(
          "message 13", "Message.Attachment", "MP_CloseMessagePart", false,
          [](T& t, CPartWrapper*& p) { return t.message()->OpenPart13(2, p); },
          [](T& t, CPartWrapper*& p) { return t.message()->ClosePart(p); }),
      Make<CNodeWrapper>(
          "part 5", "Part.HeaderByIndex", "Part.TakeBackNode", true,
          [](T& t, CNodeWrapper*& n) { return t.part()->OpenNode5(2, n); }, part_close),
      Make<CNodeWrapper>(
          "part 6", "Part.HeaderByName", "Part.TakeBackNode", true,
          [](T& t, CNodeWrapper*& n) { return t.part()->OpenNode6(2, n); }, part_close),
      Make<CNodeWrapper>(
          "part 7", "Part.HeaderByNameNth", "Part.TakeBackNode", true,
          [](T& t, CNodeWrapper*& n) { return t.part()->OpenNode7(2, n, 3); }, part_close),
      Make<CNodeWrapper>(
          "part 8", "Part.BodyHeaderByIndex", "Part.TakeBackNode", true,
          [](T& t, CNodeWrapper*& n) { return t.part()->OpenNode8(2, n, 0); }, part_close),
      Make<CFolderMessage>(
          "part embedded", "Part.EmbeddedMessage", "Part.TakeBackMessage", true,
          [](T& t, CFolderMessage*& m) { return t.part()->OpenEmbeddedMessage(m); },
          [](T& t, CFolderMessage*& m) { return t.part()->CloseEmbeddedMessage(m); }),
      Make<CNodeWrapper>(
          "node 5", "Node.ParameterByIndex", "Node.TakeBackNode", true,
          [](T& t, CNodeWrapper*& n) { return t.node()->OpenNode5(2, n); }, node_close),
      Make<CNodeWrapper>(
          "node 6", "Node.ParameterByName", "Node.TakeBackNode", true,
          [](T& t, CNodeWrapper*& n) { return t.node()->OpenNode6(2, n); }, node_close),
      Make<CNodeWrapper>(
          "node 7", "Node.Reserved7", "Node.TakeBackNode", true,
          [](T& t, CNodeWrapper*& n) { return t.node()->OpenNode7(2, n, 3); }, node_close),
      Make<CNodeWrapper>(
          "node 8", "Node.Reserved8", "Node.TakeBackNode", true,
          [](T& t, CNodeWrapper*& n) { return t.node()->OpenNode8(2, n, 3); }, node_close),
      Make<CListWrapper>(
          "node list", "Node.AddressList", "Node.TakeBackList", true,
          [](T& t, CListWrapper*& l) { return t.node()->OpenList(l); },
          [](T& t, CListWrapper*& l) { return t.node()->CloseList(l); }),
      Make<CItemWrapper>(
          "list 0", "List.Mailbox", "List.TakeBackItem", true,
          [](T& t, CItemWrapper*& i) { return t.list()->OpenItem0(2, i); }, item_close),
      Make<CItemWrapper>(
          "list 1", "List.Entry", "List.TakeBackItem", true,
          [](T& t, CItemWrapper*& i) { return t.list()->OpenItem1(2, i); }, item_close),
  };
}

TEST_F(MimeWrappersTest, EveryOpenStoresANewWrapperAndEveryCloseGivesItBackOnce) {
  for (const OpenCase& c : AllOpens()) {
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(c.open(*this, first), tabrix::kOk) << c.name;
    ASSERT_EQ(c.open(*this, second), tabrix::kOk) << c.name;
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second) << c.name << ": the same child opened twice gives two wrappers";
    std::size_t backs = Count(c.take_back);
    EXPECT_EQ(c.close(*this, first), tabrix::kOk) << c.name;
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(c.close(*this, first), tabrix::kNullPointer) << c.name;
    EXPECT_EQ(c.close(*this, second), tabrix::kOk) << c.name;
    EXPECT_EQ(Count(c.take_back), backs + 2) << c.name;
  }
}

TEST_F(MimeWrappersTest, LibraryFailureGivesAbandonedAndLeavesThePointer) {
  for (const OpenCase& c : AllOpens()) {
    for (int library_result : {1, -1, 7}) {
      mime_double::SetResult(c.library_op, library_result);
      void* out = reinterpret_cast<void*>(0x77);
      EXPECT_EQ(c.open(*this, out), tabrix::kAbandoned) << c.name << " " << library_result;
      EXPECT_EQ(out, reinterpret_cast<void*>(0x77)) << c.name;
    }
    mime_double::SetResult(c.library_op, 0);
  }
}

TEST_F(MimeWrappersTest, NoMemoryGivesTheObjectBack) {
  for (const OpenCase& c : AllOpens()) {
    std::size_t backs = Count(c.take_back);
    void* out = reinterpret_cast<void*>(0x77);
    alloc_faults::FailNth(1);
    EXPECT_EQ(c.open(*this, out), tabrix::kNoMemory) << c.name;
    EXPECT_TRUE(alloc_faults::Fired()) << c.name;
    alloc_faults::Disarm();
    EXPECT_EQ(out, reinterpret_cast<void*>(0x77)) << c.name;
    EXPECT_EQ(Count(c.take_back), backs + (c.gives_back_on_no_memory ? 1 : 0)) << c.name;
    // The message's own opens give nothing back: the object stays with the library.
    if (!c.gives_back_on_no_memory) mime_double::Release(mime_double::LastSerial());
  }
}

TEST_F(MimeWrappersTest, ForwardsPassArgumentsInOrderAndMapResults) {
  struct Forward {
    const char* op;
    std::function<int()> call;
    std::vector<MimeArg> args;
  } forwards[] = {
      {"Part.Content", [&] { return part_->Forward9(1, 2, 3, 4); }, {1, 2, 3, 4}},
      {"Part.ContentType", [&] { return part_->Forward10(1, 2, 3, 4, 5); }, {1, 2, 3, 4, 5}},
      {"Part.FileName", [&] { return part_->Forward11(5, 4, 3, 2, 1); }, {5, 4, 3, 2, 1}},
      {"Part.ContentSize", [&] { return part_->Forward14(9); }, {9}},
      {"Node.Name", [&] { return node_->Forward9(1, 2, 3, 4); }, {1, 2, 3, 4}},
      {"Node.RawValue", [&] { return node_->Forward10(1, 2, 3, 4, 5); }, {1, 2, 3, 4, 5}},
      {"Node.DecodedValue", [&] { return node_->Forward11(1, 2, 3, 4, 5); }, {1, 2, 3, 4, 5}},
      {"Node.Date", [&] { return node_->Forward12(7, 8); }, {7, 8}},
      {"Node.ParameterCount", [&] { return node_->Forward13(6); }, {6}},
      {"Item.Kind", [&] { return item_->Forward0(3); }, {3}},
      {"Item.DisplayName", [&] { return item_->Forward1(1, 2, 3, 4, 5); }, {1, 2, 3, 4, 5}},
      {"Item.Address", [&] { return item_->Forward2(1, 2, 3, 4, 5); }, {1, 2, 3, 4, 5}},
  };
  for (const Forward& f : forwards) {
    EXPECT_EQ(f.call(), tabrix::kOk) << f.op;
    ASSERT_FALSE(mime_double::CallsOf(f.op).empty()) << f.op;
    EXPECT_EQ(mime_double::CallsOf(f.op).back().args, f.args) << f.op;
    mime_double::SetResult(f.op, 1);
    EXPECT_EQ(f.call(), tabrix::kAbandoned) << f.op;
  }
}

TEST_F(MimeWrappersTest, EmbeddedMessageWorksWithoutParsingAndClosesInOrder) {
  CFolderMessage* embedded = nullptr;
  ASSERT_EQ(part_->OpenEmbeddedMessage(embedded), tabrix::kOk);
  int serial = mime_double::SerialOf(tabrix::MessageAccess::ParsedMessage(*embedded));
  std::size_t opens = Count("MP_OpenMessage");
  CNodeWrapper* node = nullptr;
  EXPECT_EQ(embedded->OpenNode6(1, node), tabrix::kOk);
  EXPECT_EQ(Count("MP_OpenMessage"), opens);
  EXPECT_EQ(embedded->CloseNode(node), tabrix::kOk);
  int size = -1, got = -1;
  char c;
  EXPECT_EQ(embedded->GetSize(&size), tabrix::kOk);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(embedded->Read(0, &got, &c, 1), tabrix::kOutsideMessage);

  std::size_t before = mime_double::Calls().size();
  ASSERT_EQ(part_->CloseEmbeddedMessage(embedded), tabrix::kOk);
  EXPECT_EQ(embedded, nullptr);
  const auto& calls = mime_double::Calls();
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before].op, "Part.TakeBackMessage");
  EXPECT_EQ(calls[before].args, std::vector<MimeArg>{static_cast<MimeArg>(serial)});
  EXPECT_EQ(calls[before + 1].op, "MP_CloseMessage");
  EXPECT_EQ(calls[before + 1].args, std::vector<MimeArg>{static_cast<MimeArg>(serial)});
}

}  // namespace
