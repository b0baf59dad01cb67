// A message as the MIME library parses it, from bytes the tool already
// holds: header fields, dates, addresses, leaf parts, attachments and
// their content. Every object the library hands out is given back by the
// wrapper that holds it, children before their owners.
#ifndef TABRIX_TOOLS_TABRIX_HOST_MIME_MESSAGE_H_
#define TABRIX_TOOLS_TABRIX_HOST_MIME_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/byte_sink.h"

class CMIMEMessage;
class CMIMEMessagePart;

namespace tabrix_cli {

struct HeaderField {
  std::string name;
  std::string raw;  // the value as it is in the message (the tool decodes it by its own rule)
};

struct PartInfo {
  std::string content_type;              // "type/subtype"
  std::optional<std::string> file_name;  // decoded, UTF-8
  std::optional<std::uint64_t> size;     // decoded content size
  bool carries_message = false;          // a message/rfc822 part
};

// What copying a part's decoded content came to.
struct ContentCopy {
  bool library_failed = false;
  bool sink_failed = false;
  std::uint64_t bytes = 0;
  bool ok() const { return !library_failed && !sink_failed; }
};

class MimeMessage;

// Whether the tool was built with the MIME library; without it no message
// parses (host/mime_message_absent.cc).
bool HasMimeLibrary();

// A leaf part of a parsed message; valid while its message is.
class MimePart {
 public:
  MimePart() = default;
  ~MimePart();
  MimePart(MimePart&& other) noexcept;
  MimePart& operator=(MimePart&& other) noexcept;
  MimePart(const MimePart&) = delete;
  MimePart& operator=(const MimePart&) = delete;

  explicit operator bool() const { return part_ != nullptr; }
  // Content type, file name and decoded size.
  PartInfo Describe() const;
  // Whether its Content-Disposition says "attachment".
  bool DispositionIsAttachment() const;
  // The decoded value of parameter `parameter` of field `field` ("charset"
  // of "Content-Type").
  std::optional<std::string> FieldParameter(const char* field, const char* parameter) const;
  // Copies the decoded content to `sink`.
  ContentCopy CopyContent(ByteSink& sink) const;
  // The message a message/rfc822 part carries; an empty one when it has none.
  MimeMessage Embedded() const;

 private:
  friend class MimeMessage;
  explicit MimePart(CMIMEMessagePart* part) : part_(part) {}
  CMIMEMessagePart* part_ = nullptr;
};

class MimeMessage {
 public:
  MimeMessage() = default;
  ~MimeMessage();
  MimeMessage(MimeMessage&& other) noexcept;
  MimeMessage& operator=(MimeMessage&& other) noexcept;
  MimeMessage(const MimeMessage&) = delete;
  MimeMessage& operator=(const MimeMessage&) = delete;

  // Parses `bytes` (the library copies what it needs). The result is
  // empty when the MIME library cannot parse them: a parsed message has
  // a first header field.
  static MimeMessage Parse(std::string_view bytes);

  bool parsed() const { return message_ != nullptr; }

  // Decoded value of the first field named `name`.
  std::optional<std::string> HeaderText(const char* name) const;
  // Raw value of the first field named `name`: its bytes as they are,
  // folds included.
  std::optional<std::string> HeaderRawText(const char* name) const;
  // The address and the display name of the first mailbox of address field
  // `name` (groups flattened).
  std::optional<std::string> FirstAddress(const char* name) const;
  std::optional<std::string> FirstDisplayName(const char* name) const;
  // Every header field, in order.
  std::vector<HeaderField> HeaderFields() const;

  // The index-th leaf part (depth first) or attachment; an empty part past
  // the last.
  MimePart LeafPart(std::uint32_t index) const;
  MimePart Attachment(std::uint32_t index) const;
  // The first index the library refuses.
  std::uint32_t CountLeafParts() const;
  std::uint32_t CountAttachments() const;

 private:
  friend class MimePart;
  std::optional<std::string> MailboxText(const char* name, bool address) const;
  void Release();

  CMIMEMessage* message_ = nullptr;
  // For a message carried by a part: the part it is given back to.
  CMIMEMessagePart* carrier_ = nullptr;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_HOST_MIME_MESSAGE_H_
