// A parsed message walked through the library's wrappers: header fields,
// dates, addresses, leaf parts, attachments and their content. Every wrapper
// opened here is closed through its owner before the call returns, except
// the scoped ones, which close when they go out of scope.
#ifndef TABRIX_TOOLS_TABRIX_MIME_ACCESS_H_
#define TABRIX_TOOLS_TABRIX_MIME_ACCESS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "message_bytes.h"
#include "quorvin/read_text.h"
#include "tabrix/tabrix.h"

namespace tabrix_cli {

template <typename T>
MimeArg Arg(T* pointer) {
  return reinterpret_cast<MimeArg>(pointer);
}

// Text from a slot that follows the (buffer, size, size_t* length) rule;
// the wrappers pass the MIME library's text rule on unchanged.
using quorvin::ReadText;

// A node wrapper closed through the object that handed it out.
template <typename Owner>
class ScopedNode {
 public:
  explicit ScopedNode(Owner* owner) : owner_(owner) {}
  ~ScopedNode() {
    if (node_ != nullptr) owner_->CloseNode(node_);
  }
  ScopedNode(const ScopedNode&) = delete;
  ScopedNode& operator=(const ScopedNode&) = delete;

  CNodeWrapper*& out() { return node_; }
  CNodeWrapper* get() const { return node_; }
  CNodeWrapper* operator->() const { return node_; }

 private:
  Owner* owner_;
  CNodeWrapper* node_ = nullptr;
};

// A part wrapper closed through its message.
class ScopedPart {
 public:
  explicit ScopedPart(CFolderMessage* message) : message_(message) {}
  ~ScopedPart() {
    if (part_ != nullptr) message_->ClosePart(part_);
  }
  ScopedPart(const ScopedPart&) = delete;
  ScopedPart& operator=(const ScopedPart&) = delete;

  CPartWrapper*& out() { return part_; }
  CPartWrapper* get() const { return part_; }
  CPartWrapper* operator->() const { return part_; }

 private:
  CFolderMessage* message_;
  CPartWrapper* part_ = nullptr;
};

// The message carried by a message/rfc822 part, given back to the part.
class ScopedEmbedded {
 public:
  explicit ScopedEmbedded(CPartWrapper* part) : part_(part) {}
  ~ScopedEmbedded() {
    if (message_ != nullptr) part_->CloseEmbeddedMessage(message_);
  }
  ScopedEmbedded(const ScopedEmbedded&) = delete;
  ScopedEmbedded& operator=(const ScopedEmbedded&) = delete;

  CFolderMessage*& out() { return message_; }
  CFolderMessage* get() const { return message_; }

 private:
  CPartWrapper* part_;
  CFolderMessage* message_ = nullptr;
};

struct MailDate {
  std::int64_t unix_time = 0;
  int zone_minutes = 0;
};

struct HeaderField {
  std::string name;
  std::string value;  // decoded, UTF-8
};

struct PartInfo {
  std::string content_type;              // "type/subtype"
  std::optional<std::string> file_name;  // decoded, UTF-8
  std::optional<std::uint64_t> size;     // decoded content size
  bool carries_message = false;          // a message/rfc822 part
};

// Has the library parse the message if it has not yet; false when the MIME
// library cannot parse it.
bool EnsureParsed(CFolderMessage* message);

// Decoded value of the first field named `name`; nullopt when there is none
// or the message cannot be parsed.
std::optional<std::string> HeaderText(CFolderMessage* message, const char* name);

// The first field named `name` read as a date.
std::optional<MailDate> HeaderDate(CFolderMessage* message, const char* name);

// The address and the display name of the first mailbox of address field
// `name` (groups flattened).
std::optional<std::string> FirstAddress(CFolderMessage* message, const char* name);
std::optional<std::string> FirstDisplayName(CFolderMessage* message, const char* name);

// Every header field of a parsed message, in order.
std::vector<HeaderField> HeaderFields(CFolderMessage* message);

// Content type, file name and decoded size of a part.
PartInfo DescribePart(CPartWrapper* part);

// Number of leaf parts (slot 12) or attachments (slot 13) of a parsed
// message: the first index the library refuses.
std::uint32_t CountLeafParts(CFolderMessage* message);
std::uint32_t CountAttachments(CFolderMessage* message);

// Copies a part's decoded content to `sink`. False when the library refuses
// a piece or the sink refuses one (the sink keeps its reason).
struct ContentCopy {
  bool library_failed = false;
  bool sink_failed = false;
  std::uint64_t bytes = 0;
  bool ok() const { return !library_failed && !sink_failed; }
};
ContentCopy CopyPartContent(CPartWrapper* part, ByteSink& sink);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MIME_ACCESS_H_
