// An address field's mailboxes and groups (CMIMEList, CMIMEItem).
#ifndef QUORVIN_ADDRESS_LIST_H_
#define QUORVIN_ADDRESS_LIST_H_

#include <memory>
#include <string>
#include <vector>

#include "owned.h"
#include "quorvin/quorvin.h"

namespace quorvin {

struct Address {
  int kind = 0;          // 0 mailbox, 1 group
  std::string name;      // display name or group name, UTF-8 decoded; may be ""
  std::string address;   // addr-spec of a mailbox; "" for a group
};

// One mailbox or group. Holds copies, so it needs nothing else alive.
class Item final : public CMIMEItem {
 public:
  explicit Item(quorvin::Address address) : address_(std::move(address)) {}

  // 0 (int* kind): 0 mailbox, 1 group. 2 when kind is null.
  int Kind(MpArg kind) override;
  // 1 (buffer, size, size_t* length, 0, 0): display name, "" when there is
  // none; the group's name for a group.
  int DisplayName(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) override;
  // 2 (buffer, size, size_t* length, 0, 0): the address ("" for a group).
  int Address(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) override;

 private:
  quorvin::Address address_;
};

class AddressList final : public CMIMEList {
 public:
  // The list that an address field's raw value holds: empty for a blank
  // value, null when a non-blank value holds no address at all.
  static std::unique_ptr<AddressList> Parse(const std::string& raw);

  // 0 (index, item&): the index-th mailbox, the members of groups in their
  // place (a group itself is not counted). 1 when index is out of range;
  // item is written only on success.
  int Mailbox(MpArg index, CMIMEItem*& item) override;
  // 1 (index, item&): the index-th entry: a mailbox, or a group counting as
  // one entry. 1 when out of range.
  int Entry(MpArg index, CMIMEItem*& item) override;
  // 2 (item&): frees an item this list handed out and nulls item. 2 for
  // null, 1 for an item this list does not hold.
  int TakeBackItem(CMIMEItem*& item) override;

 private:
  int HandOut(const std::vector<quorvin::Address>& from, MpArg index, CMIMEItem*& item);

  std::vector<quorvin::Address> entries_;
  std::vector<quorvin::Address> mailboxes_;
  Owned<CMIMEItem, Item> items_;
};

}  // namespace quorvin

#endif  // QUORVIN_ADDRESS_LIST_H_
