/*
 * Reads mail through the MIME library and gives back plain strings and owning handles.
 * MimeMessage::Parse feeds the bytes in through BytesStream; the parsed message then yields header
 * texts, leaf parts and attachments, and a part yields its description, its content or an embedded
 * message. Nodes, lists and items go back to the object that handed them out, while parts and
 * messages are closed by their handles. A library call that returns 0 has succeeded.
 */
#include "host/mime_message.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mail/ascii_text.h"
#include "quorvin/quorvin.h"
#include "quorvin/read_text.h"

namespace tabrix_cli {
namespace {

using quorvin::Arg;
using quorvin::ReadText;

// The message's bytes as the MIME library reads them: from memory, in
// the pieces it asks for.
class BytesStream final : public CDataStream {
 public:
  // Keeps a view and no copy, so the bytes must outlive the stream.
  explicit BytesStream(std::string_view bytes) : bytes_(bytes) {}
  int Read(std::uint32_t position, int* bytes_read, void* buffer, int size) override {
    // A null buffer is accepted only when no bytes are asked for.
    if (bytes_read == nullptr || (buffer == nullptr && size > 0) || size < 0) return -1;
    // A position past the end is cut back to it, so that read succeeds with 0 bytes. Of 10 bytes,
    // a read of 8 at position 6 copies 4.
    const std::size_t from = std::min<std::size_t>(position, bytes_.size());
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(size), bytes_.size() - from);
    // memcpy must not be given a null pointer even for zero bytes, and an empty view or an unused
    // buffer may be null.
    if (n > 0) std::memcpy(buffer, bytes_.data() + from, n);
    *bytes_read = static_cast<int>(n);
    return 0;
  }

 private:
  std::string_view bytes_;
};

// A header field or parameter handed out by `owner` (a message, a part or
// a field), given back to it.
template <typename Owner>
class HeldNode {
 public:
  explicit HeldNode(Owner* owner) : owner_(owner) {}
  ~HeldNode() {
    // node_ is still null when a lookup handed out nothing, and then there is nothing to give
    // back.
    if (node_ != nullptr) owner_->TakeBackNode(node_);
  }
  HeldNode(const HeldNode&) = delete;
  HeldNode& operator=(const HeldNode&) = delete;
  // A reference to the pointer itself, so that a lookup fills in what the destructor gives back.
  CMIMENode*& out() { return node_; }
  CMIMENode* operator->() const { return node_; }
  CMIMENode* get() const { return node_; }

 private:
  Owner* owner_;
  CMIMENode* node_ = nullptr;
};

std::optional<std::string> DecodedValue(CMIMENode* node) {
  return ReadText([&](MpArg buffer, MpArg size, MpArg length) {
    return node->DecodedValue(buffer, size, length, 0, 0);
  });
}

std::optional<std::string> RawValue(CMIMENode* node) {
  return ReadText([&](MpArg buffer, MpArg size, MpArg length) {
    return node->RawValue(buffer, size, length, 0, 0);
  });
}

constexpr std::size_t kContentPiece = 1u << 20;

}  // namespace

bool HasMimeLibrary() { return true; }

MimePart::~MimePart() {
  if (part_ != nullptr) MP_CloseMessagePart(part_);
}

MimePart::MimePart(MimePart&& other) noexcept : part_(std::exchange(other.part_, nullptr)) {}

MimePart& MimePart::operator=(MimePart&& other) noexcept {
  if (this != &other) {
    // The part held so far is closed before its pointer is replaced; the self-assignment test
    // keeps this from closing the part that is to stay.
    if (part_ != nullptr) MP_CloseMessagePart(part_);
    part_ = std::exchange(other.part_, nullptr);
  }
  return *this;
}

PartInfo MimePart::Describe() const {
  PartInfo info;
  // A type that cannot be read becomes application/octet-stream, the general type for unknown
  // bytes, while an unreadable size leaves info.size at its default.
  info.content_type = ReadText([&](MpArg buffer, MpArg size, MpArg length) {
                        return part_->ContentType(buffer, size, length, 0, 0);
                      }).value_or("application/octet-stream");
  info.file_name = ReadText([&](MpArg buffer, MpArg size, MpArg length) {
    return part_->FileName(buffer, size, length, 0, 0);
  });
  std::size_t size = 0;
  if (part_->ContentSize(Arg(&size)) == 0) info.size = size;
  info.carries_message = info.content_type == "message/rfc822";
  return info;
}

bool MimePart::DispositionIsAttachment() const {
  HeldNode<CMIMEMessagePart> node(part_);
  if (part_->HeaderByName(Arg("Content-Disposition"), node.out()) != 0) return false;
  const std::optional<std::string> value = ReadText([&](MpArg buffer, MpArg size, MpArg length) {
    return node->RawValue(buffer, size, length, 0, 0);
  });
  // Only the start is compared, in lower case, so "Attachment; filename=a.txt" counts and "inline"
  // does not.
  return value && AsciiLowered(*value).rfind("attachment", 0) == 0;
}

std::optional<std::string> MimePart::FieldParameter(const char* field,
                                                    const char* parameter) const {
  HeldNode<CMIMEMessagePart> node(part_);
  if (part_->HeaderByName(Arg(field), node.out()) != 0) return std::nullopt;
  // The parameter belongs to the field, not to the part. Declared after node, value is destroyed
  // first and so goes back while the field is still held.
  HeldNode<CMIMENode> value(node.get());
  if (node->ParameterByName(Arg(parameter), value.out()) != 0) return std::nullopt;
  return DecodedValue(value.get());
}

ContentCopy MimePart::CopyContent(ByteSink& sink) const {
  ContentCopy copy;
  std::vector<char> buffer(kContentPiece);
  for (;;) {
    std::size_t got = 0;
    // copy.bytes is both the count of bytes the sink took and the offset of the next read, so it
    // must move only after a successful write.
    if (part_->Content(static_cast<MpArg>(copy.bytes), Arg(buffer.data()),
                       static_cast<MpArg>(buffer.size()), Arg(&got)) != 0) {
      copy.library_failed = true;
      return copy;
    }
    // Success with no bytes marks the end of the content; a failure has already returned with its
    // flag set.
    if (got == 0) return copy;
    if (!sink.Write(buffer.data(), got)) {
      copy.sink_failed = true;
      return copy;
    }
    copy.bytes += got;
  }
}

MimeMessage MimePart::Embedded() const {
  MimeMessage embedded;
  CMIMEMessage* message = nullptr;
  if (part_->EmbeddedMessage(message) != 0 || message == nullptr) return embedded;
  embedded.message_ = message;
  // Release needs the part to give the message back, and this is a plain pointer, so the part must
  // stay open longer than the embedded message.
  embedded.carrier_ = part_;
  return embedded;
}

MimeMessage MimeMessage::Parse(std::string_view bytes) {
  MimeMessage parsed;
  BytesStream stream(bytes);
  CMIMEMessage* message = nullptr;
  if (MP_OpenMessage(message, &stream) != 0 || message == nullptr) return parsed;
  parsed.message_ = message;
  // A parse that gives no first field is no parse.
  CMIMENode* first = nullptr;
  if (message->HeaderByIndex(0, first) != 0) {
    parsed.Release();
  } else {
    // The field was fetched only as a test and goes straight back.
    message->TakeBackNode(first);
  }
  return parsed;
}

MimeMessage::~MimeMessage() { Release(); }

MimeMessage::MimeMessage(MimeMessage&& other) noexcept
    : message_(std::exchange(other.message_, nullptr)),
      carrier_(std::exchange(other.carrier_, nullptr)) {}

MimeMessage& MimeMessage::operator=(MimeMessage&& other) noexcept {
  if (this != &other) {
    Release();
    message_ = std::exchange(other.message_, nullptr);
    carrier_ = std::exchange(other.carrier_, nullptr);
  }
  return *this;
}

// Does nothing on an empty message, so one that was moved from or failed to parse can be destroyed
// or assigned to.
void MimeMessage::Release() {
  if (message_ == nullptr) return;
  if (carrier_ != nullptr) {
    // The call gets a copy of the pointer, so message_ still holds the value that MP_CloseMessage
    // needs, whatever happens to the argument.
    CMIMEMessage* copy = message_;
    carrier_->TakeBackMessage(copy);
  }
  MP_CloseMessage(message_);
  message_ = nullptr;
  carrier_ = nullptr;
}

// An empty message, an absent field and a value that cannot be read all give nullopt.
std::optional<std::string> MimeMessage::HeaderText(const char* name) const {
  if (message_ == nullptr) return std::nullopt;
  HeldNode<CMIMEMessage> node(message_);
  if (message_->HeaderByName(Arg(name), node.out()) != 0) return std::nullopt;
  return DecodedValue(node.get());
}

std::optional<std::string> MimeMessage::HeaderRawText(const char* name) const {
  if (message_ == nullptr) return std::nullopt;
  HeldNode<CMIMEMessage> node(message_);
  if (message_->HeaderByName(Arg(name), node.out()) != 0) return std::nullopt;
  return RawValue(node.get());
}

// Reads the mailbox at index 0 alone, with `address` choosing between its address and its display
// name. What was borrowed goes back from the inside out: the item to the list, the list to the
// field, and the field to the message through HeldNode.
std::optional<std::string> MimeMessage::MailboxText(const char* name, bool address) const {
  if (message_ == nullptr) return std::nullopt;
  HeldNode<CMIMEMessage> node(message_);
  if (message_->HeaderByName(Arg(name), node.out()) != 0) return std::nullopt;
  CMIMEList* list = nullptr;
  if (node->AddressList(list) != 0 || list == nullptr) return std::nullopt;
  std::optional<std::string> text;
  CMIMEItem* item = nullptr;
  if (list->Mailbox(0, item) == 0 && item != nullptr) {
    text = ReadText([&](MpArg buffer, MpArg size, MpArg length) {
      return address ? item->Address(buffer, size, length, 0, 0)
                     : item->DisplayName(buffer, size, length, 0, 0);
    });
    // The text is a string of its own by now, so the item can go.
    list->TakeBackItem(item);
  }
  node->TakeBackList(list);
  return text;
}

std::optional<std::string> MimeMessage::FirstAddress(const char* name) const {
  return MailboxText(name, true);
}

std::optional<std::string> MimeMessage::FirstDisplayName(const char* name) const {
  return MailboxText(name, false);
}

std::vector<HeaderField> MimeMessage::HeaderFields() const {
  std::vector<HeaderField> fields;
  if (message_ == nullptr) return fields;
  // The loop has no count to go by and ends at the first index without a field. Each turn has its
  // own HeldNode, so a field is given back before the next is fetched.
  for (MpArg i = 0;; ++i) {
    HeldNode<CMIMEMessage> node(message_);
    if (message_->HeaderByIndex(i, node.out()) != 0) break;
    const std::optional<std::string> name = ReadText([&](MpArg buffer, MpArg size, MpArg length) {
      return node->Name(buffer, size, length, 0);
    });
    // An unreadable name or value becomes an empty string, so the field keeps its place in the
    // list.
    fields.push_back({name.value_or(""), RawValue(node.get()).value_or("")});
  }
  return fields;
}

// An index past the last part gives an empty MimePart, which is what ends the loop in
// CountLeafParts.
MimePart MimeMessage::LeafPart(std::uint32_t index) const {
  CMIMEMessagePart* part = nullptr;
  if (message_ == nullptr || message_->LeafPart(index, part) != 0) return MimePart();
  return MimePart(part);
}

MimePart MimeMessage::Attachment(std::uint32_t index) const {
  CMIMEMessagePart* part = nullptr;
  if (message_ == nullptr || message_->Attachment(index, part) != 0) return MimePart();
  return MimePart(part);
}

// Each probe opens a part and closes it again as the temporary dies. With three leaf parts,
// indexes 0 to 2 succeed, 3 fails, and the count is 3.
std::uint32_t MimeMessage::CountLeafParts() const {
  std::uint32_t count = 0;
  while (LeafPart(count)) ++count;
  return count;
}

// Probes the same way through Attachment, so this too costs one open and close for each part
// counted.
std::uint32_t MimeMessage::CountAttachments() const {
  std::uint32_t count = 0;
  while (Attachment(count)) ++count;
  return count;
}

}  // namespace tabrix_cli
