// Address lists of address fields, their mailboxes, entries and items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvin_support.h"
#include "samples.h"

namespace quorvin_test {
namespace {

struct Seen {
  int kind;
  std::string name;
  std::string address;
  bool operator==(const Seen& o) const {
    return kind == o.kind && name == o.name && address == o.address;
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.kind << ", \"" << s.name << "\", \"" << s.address << "\"}";
}

// The items slot 0 (mailboxes) or 1 (entries) gives, until it says 1.
std::vector<Seen> Items(CMIMEList* list, bool entries) {
  std::vector<Seen> seen;
  CMIMEItem* item = nullptr;
  for (MpArg i = 0; (entries ? list->Entry(i, item) : list->Mailbox(i, item)) == 0; ++i) {
    int kind = -1;
    EXPECT_EQ(item->Kind(Arg(&kind)), 0);
    seen.push_back({kind, Text(DisplayNameSlot(item)), Text(AddressSlot(item))});
    EXPECT_EQ(list->TakeBackItem(item), 0);
    EXPECT_EQ(item, nullptr);
  }
  return seen;
}

// The list of the first field called `name` in a message with that one
// header line; `result` receives slot 14's result.
class FieldList {
 public:
  FieldList(const std::string& field_line, const char* name)
      : parsed_(SimpleMessage(field_line + "\n")) {
    EXPECT_EQ(parsed_.result(), 0);
    EXPECT_EQ(parsed_->HeaderByName(Arg(name), node_), 0);
    result = node_->AddressList(list);
  }
  ~FieldList() {
    if (list != nullptr) {
      EXPECT_EQ(node_->TakeBackList(list), 0);
    }
    EXPECT_EQ(parsed_->TakeBackNode(node_), 0);
  }
  int result = -1;
  CMIMEList* list = nullptr;

 private:
  Parsed parsed_;
  CMIMENode* node_ = nullptr;
};

TEST(AddressList, MailboxesFlattenGroupsAndEntriesCountAGroupOnce) {
  FieldList to("To: Team: a@example.com, \"B. Person\" <b@example.com>;, c@example.net", "To");
  ASSERT_EQ(to.result, 0);
  EXPECT_EQ(Items(to.list, false), (std::vector<Seen>{{0, "", "a@example.com"},
                                                      {0, "B. Person", "b@example.com"},
                                                      {0, "", "c@example.net"}}));
  EXPECT_EQ(Items(to.list, true),
            (std::vector<Seen>{{1, "Team", ""}, {0, "", "c@example.net"}}));
}

TEST(AddressList, DisplayNamesAreDecoded) {
  FieldList from("From: =?ISO-8859-1?Q?Andr=E9_M=FCller?= <andre@example.org>, "
                 "=?KOI8-R?B?8NLJ18XU?= <p@example.ru>, \"Caf\xe9\" <c@example.fr>",
                 "From");
  ASSERT_EQ(from.result, 0);
  EXPECT_EQ(Items(from.list, false), (std::vector<Seen>{{0, "André Müller", "andre@example.org"},
                                                        {0, "Привет", "p@example.ru"},
                                                        {0, "Café", "c@example.fr"}}));
}

TEST(AddressList, EveryAddressFieldHasAListAndOthersNone) {
  for (const char* name : {"From", "to", "CC", "Bcc", "reply-to", "SENDER"}) {
    FieldList field(std::string(name) + ": x@example.org", name);
    ASSERT_EQ(field.result, 0) << name;
    EXPECT_EQ(Items(field.list, true), (std::vector<Seen>{{0, "", "x@example.org"}})) << name;
  }
  for (const char* name : {"Subject", "Resent-To", "X-From"}) {
    FieldList field(std::string(name) + ": x@example.org", name);
    EXPECT_EQ(field.result, 1) << name;
    EXPECT_EQ(field.list, nullptr) << name;
  }
}

TEST(AddressList, BlankFieldHasAnEmptyListAndWordsHaveNone) {
  FieldList blank("To:   ", "To");
  ASSERT_EQ(blank.result, 0);
  CMIMEItem* item = nullptr;
  EXPECT_EQ(blank.list->Mailbox(0, item), 1);
  EXPECT_EQ(blank.list->Entry(0, item), 1);
  EXPECT_EQ(item, nullptr);

  FieldList undisclosed("To: undisclosed-recipients:;", "To");
  ASSERT_EQ(undisclosed.result, 0);
  EXPECT_EQ(Items(undisclosed.list, true), (std::vector<Seen>{{1, "undisclosed-recipients", ""}}));
  EXPECT_TRUE(Items(undisclosed.list, false).empty());

  FieldList words("To: just some words", "To");
  EXPECT_EQ(words.result, 3);
  EXPECT_EQ(words.list, nullptr);
}

TEST(AddressList, OutOfRangeAndNullArguments) {
  FieldList to("To: a@example.com", "To");
  ASSERT_EQ(to.result, 0);
  CMIMEItem* item = nullptr;
  EXPECT_EQ(to.list->Mailbox(1, item), 1);
  EXPECT_EQ(to.list->Entry(~MpArg(0), item), 1);
  EXPECT_EQ(to.list->TakeBackItem(item), 2);
  ASSERT_EQ(to.list->Mailbox(0, item), 0);
  EXPECT_EQ(item->Kind(0), 2);
  EXPECT_EQ(to.list->TakeBackItem(item), 0);
}

}  // namespace
}  // namespace quorvin_test
