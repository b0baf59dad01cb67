#include "address_list.h"

#include <gmime/gmime.h>

#include <utility>

#include "field_values.h"
#include "gobject_ref.h"
#include "results.h"
#include "text_out.h"
#include "utf8.h"

namespace quorvin {
namespace {

Address MailboxOf(InternetAddress* entry) {
  return {0, Utf8(internet_address_get_name(entry)),
          Utf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry)))};
}

// Appends the mailboxes of `group`, members of nested groups in their place.
// Iterative: a damaged field can nest groups as deep as it likes.
void AppendMembers(InternetAddressList* group, std::vector<Address>& out) {
  std::vector<std::pair<InternetAddressList*, int>> stack{{group, 0}};
  while (!stack.empty()) {
    const auto [list, next] = stack.back();
    if (list == nullptr || next >= internet_address_list_length(list)) {
      stack.pop_back();
      continue;
    }
    stack.back().second = next + 1;
    InternetAddress* member = internet_address_list_get_address(list, next);
    if (INTERNET_ADDRESS_IS_GROUP(member)) {
      stack.emplace_back(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(member)), 0);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(member)) {
      out.push_back(MailboxOf(member));
    }
  }
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

int Item::Kind(MpArg kind) {
  auto* out = ArgPointer<int>(kind);
  if (out == nullptr) return kBadArgument;
  *out = address_.kind;
  return kOk;
}

int Item::DisplayName(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) {
  return PutText(address_.name, buffer, size, length);
}

int Item::Address(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) {
  return PutText(address_.address, buffer, size, length);
}

std::unique_ptr<AddressList> AddressList::Parse(const std::string& raw) {
  auto result = std::make_unique<AddressList>();
  if (IsBlank(raw)) return result;
  GRef<InternetAddressList> parsed(internet_address_list_parse(nullptr, Unfolded(raw).c_str()));
  if (!parsed) return nullptr;
  const int count = internet_address_list_length(parsed.get());
  for (int i = 0; i < count; ++i) {
    InternetAddress* entry = internet_address_list_get_address(parsed.get(), i);
    if (INTERNET_ADDRESS_IS_GROUP(entry)) {
      result->entries_.push_back({1, Utf8(internet_address_get_name(entry)), ""});
      AppendMembers(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)),
                    result->mailboxes_);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(entry)) {
      result->entries_.push_back(MailboxOf(entry));
      result->mailboxes_.push_back(result->entries_.back());
    }
  }
  return result;
}

int AddressList::Mailbox(MpArg index, CMIMEItem*& item) {
  return Guarded([&] { return HandOut(mailboxes_, index, item); });
}

int AddressList::Entry(MpArg index, CMIMEItem*& item) {
  return Guarded([&] { return HandOut(entries_, index, item); });
}

int AddressList::TakeBackItem(CMIMEItem*& item) {
  if (item == nullptr) return kBadArgument;
  if (!items_.Remove(item)) return kNotFound;
  item = nullptr;
  return kOk;
}

int AddressList::HandOut(const std::vector<quorvin::Address>& from, MpArg index, CMIMEItem*& item) {
  if (index >= from.size()) return kNotFound;
  item = items_.Add(std::make_unique<Item>(from[index]));
  return kOk;
}

}  // namespace quorvin
