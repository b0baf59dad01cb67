/*
 * Reads header fields, addresses and parts of a message through the library's numbered wrapper
 * calls and returns plain C++ values. What a function opens, be it node, list, item or part, sits
 * in a scoped object that gives it back on each return path, and text is fetched with ReadText.
 * Lookups that fail give nullopt, a default or the end of a loop, whereas CopyPartContent reports
 * which side failed.
 */
#include "mime_access.h"

#include <vector>

namespace tabrix_cli {
namespace {

// Decoded value of a node (slot 7).
std::optional<std::string> DecodedValue(CNodeWrapper* node) {
  return ReadText([&](MimeArg buffer, MimeArg size, MimeArg length) {
    return node->Forward11(buffer, size, length, 0, 0);
  });
}

std::optional<std::string> FieldName(CNodeWrapper* node) {
  return ReadText([&](MimeArg buffer, MimeArg size, MimeArg length) {
    return node->Forward9(buffer, size, length, 0);
  });
}

// The list wrapper of an address field, given back to its node.
class ScopedList {
 public:
  // The node must outlive this object, since the destructor closes the list through it. out() is
  // the pointer the open call fills; while it is null nothing is closed.
  explicit ScopedList(CNodeWrapper* node) : node_(node) {}
  ~ScopedList() {
    if (list_ != nullptr) node_->CloseList(list_);
  }
  ScopedList(const ScopedList&) = delete;
  ScopedList& operator=(const ScopedList&) = delete;
  CListWrapper*& out() { return list_; }
  CListWrapper* get() const { return list_; }

 private:
  CNodeWrapper* node_;
  CListWrapper* list_ = nullptr;
};

// The same ownership one level down: the item goes back through its list, which must still be open
// then.
class ScopedItem {
 public:
  explicit ScopedItem(CListWrapper* list) : list_(list) {}
  ~ScopedItem() {
    if (item_ != nullptr) list_->CloseItem(item_);
  }
  ScopedItem(const ScopedItem&) = delete;
  ScopedItem& operator=(const ScopedItem&) = delete;
  CItemWrapper*& out() { return item_; }
  CItemWrapper* get() const { return item_; }

 private:
  CListWrapper* list_;
  CItemWrapper* item_ = nullptr;
};

constexpr std::size_t kContentPiece = 1u << 20;

}  // namespace

// The inner block gives the "Subject" node back before the probe, whose result alone decides.
bool EnsureParsed(CFolderMessage* message) {
  {
    // A by-name open parses first; whether the field exists does not matter.
    ScopedNode<CFolderMessage> node(message);
    message->OpenNode6(Arg("Subject"), node.out());
  }
  // Opening by index never parses: it works only on a parsed message, and
  // a parsed message has a first header field.
  ScopedNode<CFolderMessage> first(message);
  return message->OpenNode5(0, first.out()) == tabrix::kOk;
}

std::optional<std::string> HeaderText(CFolderMessage* message, const char* name) {
  ScopedNode<CFolderMessage> node(message);
  if (message->OpenNode6(Arg(name), node.out()) != tabrix::kOk) return std::nullopt;
  return DecodedValue(node.get());
}

std::optional<MailDate> HeaderDate(CFolderMessage* message, const char* name) {
  ScopedNode<CFolderMessage> node(message);
  if (message->OpenNode6(Arg(name), node.out()) != tabrix::kOk) return std::nullopt;
  MailDate date;
  // The time and the zone are filled by one call, so a date is returned whole or not at all.
  if (node->Forward12(Arg(&date.unix_time), Arg(&date.zone_minutes)) != tabrix::kOk) {
    return std::nullopt;
  }
  return date;
}

namespace {

// Slot 1 (display name) or 2 (address) of the first mailbox of field `name`.
std::optional<std::string> FirstMailboxText(CFolderMessage* message, const char* name,
                                            bool address) {
  ScopedNode<CFolderMessage> node(message);
  if (message->OpenNode6(Arg(name), node.out()) != tabrix::kOk) return std::nullopt;
  // Node, list and item are declared in this order because destruction runs backwards: each is
  // closed while its parent is still open.
  ScopedList list(node.get());
  if (node->OpenList(list.out()) != tabrix::kOk) return std::nullopt;
  ScopedItem item(list.get());
  if (list.get()->OpenItem0(0, item.out()) != tabrix::kOk) return std::nullopt;
  return ReadText([&](MimeArg buffer, MimeArg size, MimeArg length) {
    return address ? item.get()->Forward2(buffer, size, length, 0, 0)
                   : item.get()->Forward1(buffer, size, length, 0, 0);
  });
}

}  // namespace

std::optional<std::string> FirstAddress(CFolderMessage* message, const char* name) {
  return FirstMailboxText(message, name, true);
}

std::optional<std::string> FirstDisplayName(CFolderMessage* message, const char* name) {
  return FirstMailboxText(message, name, false);
}

std::vector<HeaderField> HeaderFields(CFolderMessage* message) {
  std::vector<HeaderField> fields;
  // The first index that does not open ends the list, so an unparsed message gives an empty one. A
  // name or value that cannot be read becomes "" and keeps its place.
  for (MimeArg i = 0;; ++i) {
    ScopedNode<CFolderMessage> node(message);
    if (message->OpenNode5(i, node.out()) != tabrix::kOk) break;
    fields.push_back({FieldName(node.get()).value_or(""), DecodedValue(node.get()).value_or("")});
  }
  return fields;
}

PartInfo DescribePart(CPartWrapper* part) {
  PartInfo info;
  info.content_type = ReadText([&](MimeArg buffer, MimeArg size, MimeArg length) {
                        return part->Forward10(buffer, size, length, 0, 0);
                      }).value_or("application/octet-stream");
  info.file_name = ReadText([&](MimeArg buffer, MimeArg size, MimeArg length) {
    return part->Forward11(buffer, size, length, 0, 0);
  });
  std::size_t size = 0;
  if (part->Forward14(Arg(&size)) == tabrix::kOk) info.size = size;
  info.carries_message = info.content_type == "message/rfc822";
  return info;
}

std::uint32_t CountLeafParts(CFolderMessage* message) {
  std::uint32_t count = 0;
  // Counts by probing: with three parts, indexes 0 to 2 open, 3 does not, and count is 3. Each
  // part is given back before the next is opened.
  for (;; ++count) {
    ScopedPart part(message);
    if (message->OpenPart12(count, part.out()) != tabrix::kOk) break;
  }
  return count;
}

std::uint32_t CountAttachments(CFolderMessage* message) {
  std::uint32_t count = 0;
  for (;; ++count) {
    ScopedPart part(message);
    if (message->OpenPart13(count, part.out()) != tabrix::kOk) break;
  }
  return count;
}

ContentCopy CopyPartContent(CPartWrapper* part, ByteSink& sink) {
  ContentCopy copy;
  std::vector<char> buffer(kContentPiece);
  // copy.bytes is both the total and the next read position, and grows only once the sink has
  // taken the piece. If reads fill the buffer, 1,500,000 bytes arrive as 1,048,576 and 451,424,
  // and a third read that gets 0 ends the loop.
  for (;;) {
    std::size_t got = 0;
    if (part->Forward9(static_cast<MimeArg>(copy.bytes), Arg(buffer.data()),
                       static_cast<MimeArg>(buffer.size()), Arg(&got)) != tabrix::kOk) {
      copy.library_failed = true;
      return copy;
    }
    if (got == 0) return copy;
    if (!sink.Write(buffer.data(), got)) {
      copy.sink_failed = true;
      return copy;
    }
    copy.bytes += got;
  }
}

}  // namespace tabrix_cli
