// MimeMessage where the MIME library is not built (the web page's
// WebAssembly build, which has no GMime): the header read from the bytes by
// the tool's own field reader, the same reader a deleted message's repaired
// header is summarised with. It knows no parts: the page shows parts and
// attachments with a MIME parser of its own, and writes mail from the run.
#include <string>
#include <utility>

#include "host/mime_message.h"
#include "mail/header_field_text.h"
#include "mail/header_summary.h"

// This build's message object: the header's bytes. No MIME library is
// linked beside it to hold a class of this name.
class CMIMEMessage {
 public:
  explicit CMIMEMessage(std::string header) : header(std::move(header)) {}
  std::string header;
};
class CMIMEMessagePart {};

namespace tabrix_cli {
namespace {

// A field name (printable ASCII but the colon), maybe blanks, a colon: how
// a header begins.
bool StartsWithField(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] > ' ' && bytes[i] < 0x7F && bytes[i] != ':') ++i;
  if (i == 0) return false;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
  return i < bytes.size() && bytes[i] == ':';
}

// The header: up to the first empty line.
std::string_view HeaderOf(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return bytes;
    const std::size_t length = end - at;
    if (length == 0 || (length == 1 && bytes[at] == '\r')) return bytes.substr(0, at);
    at = end + 1;
  }
  return bytes;
}

}  // namespace

MimePart::~MimePart() = default;
MimePart::MimePart(MimePart&& other) noexcept : part_(std::exchange(other.part_, nullptr)) {}
MimePart& MimePart::operator=(MimePart&& other) noexcept {
  part_ = std::exchange(other.part_, nullptr);
  return *this;
}
PartInfo MimePart::Describe() const { return PartInfo(); }
bool MimePart::DispositionIsAttachment() const { return false; }
std::optional<std::string> MimePart::FieldParameter(const char*, const char*) const {
  return std::nullopt;
}
ContentCopy MimePart::CopyContent(ByteSink&) const {
  ContentCopy copy;
  copy.library_failed = true;
  return copy;
}
MimeMessage MimePart::Embedded() const { return MimeMessage(); }

MimeMessage MimeMessage::Parse(std::string_view bytes) {
  MimeMessage parsed;
  // As the MIME library: a message parses when it starts with a field.
  if (StartsWithField(bytes)) parsed.message_ = new CMIMEMessage(std::string(HeaderOf(bytes)));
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

void MimeMessage::Release() {
  delete message_;
  message_ = nullptr;
  carrier_ = nullptr;
}

std::optional<std::string> MimeMessage::HeaderText(const char* name) const {
  if (message_ == nullptr) return std::nullopt;
  const std::optional<std::string> raw = RawHeaderField(message_->header, name);
  if (!raw) return std::nullopt;
  return DecodeWords(*raw);
}

std::optional<std::string> MimeMessage::HeaderRawText(const char* name) const {
  if (message_ == nullptr) return std::nullopt;
  return RawHeaderField(message_->header, name);
}

std::optional<std::string> MimeMessage::MailboxText(const char* name, bool address) const {
  const std::optional<std::string> raw = HeaderRawText(name);
  if (!raw) return std::nullopt;
  if (address) {
    std::string found = FirstMailboxAddress(*raw);
    if (found.empty()) return std::nullopt;
    return found;
  }
  return DisplayNameOf(*raw, "");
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
  const std::string_view header = message_->header;
  for (std::size_t at = 0; at < header.size();) {
    std::size_t end = header.find('\n', at);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(at, end - at);
    const std::size_t colon = line.find(':');
    if (!line.empty() && line.front() != ' ' && line.front() != '\t' &&
        colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      fields.push_back({name, RawHeaderField(header.substr(at), name).value_or("")});
    }
    at = end + 1;
  }
  return fields;
}

MimePart MimeMessage::LeafPart(std::uint32_t) const { return MimePart(); }
MimePart MimeMessage::Attachment(std::uint32_t) const { return MimePart(); }
std::uint32_t MimeMessage::CountLeafParts() const { return 0; }
std::uint32_t MimeMessage::CountAttachments() const { return 0; }

}  // namespace tabrix_cli
