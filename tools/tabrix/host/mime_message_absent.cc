// host/mime_message.h in a build without the MIME library: no message is
// ever parsed, so no part is ever handed out, and each command says what
// it cannot do (commands/tool_words.h).
#include <utility>

#include "host/mime_message.h"

namespace tabrix_cli {

// Gives every member of MimeMessage and MimePart a body that returns its type's empty value, so
// callers link and run unchanged. Parse hands back a message whose pointer is null, and no
// function here sets one to anything else. Moves therefore only pass nulls along, and the
// destructors and Release have nothing to give back to a library.
bool HasMimeLibrary() { return false; }

MimePart::~MimePart() = default;
MimePart::MimePart(MimePart&& other) noexcept : part_(std::exchange(other.part_, nullptr)) {}
MimePart& MimePart::operator=(MimePart&& other) noexcept {
  part_ = std::exchange(other.part_, nullptr);
  return *this;
}
PartInfo MimePart::Describe() const { return {}; }
bool MimePart::DispositionIsAttachment() const { return false; }
std::optional<std::string> MimePart::FieldParameter(const char*, const char*) const {
  return std::nullopt;
}
// The order is library_failed, sink_failed, bytes. A plain {} would make ok() true and pass for a
// successful copy of an empty part; the sink is never written to.
ContentCopy MimePart::CopyContent(ByteSink&) const { return {true, false, 0}; }
MimeMessage MimePart::Embedded() const { return {}; }

MimeMessage MimeMessage::Parse(std::string_view) { return {}; }
MimeMessage::~MimeMessage() = default;
MimeMessage::MimeMessage(MimeMessage&& other) noexcept
    : message_(std::exchange(other.message_, nullptr)),
      carrier_(std::exchange(other.carrier_, nullptr)) {}
MimeMessage& MimeMessage::operator=(MimeMessage&& other) noexcept {
  message_ = std::exchange(other.message_, nullptr);
  carrier_ = std::exchange(other.carrier_, nullptr);
  return *this;
}
void MimeMessage::Release() {}
std::optional<std::string> MimeMessage::HeaderText(const char*) const { return std::nullopt; }
std::optional<std::string> MimeMessage::HeaderRawText(const char*) const { return std::nullopt; }
std::optional<std::string> MimeMessage::MailboxText(const char*, bool) const {
  return std::nullopt;
}
std::optional<std::string> MimeMessage::FirstAddress(const char*) const { return std::nullopt; }
std::optional<std::string> MimeMessage::FirstDisplayName(const char*) const { return std::nullopt; }
std::vector<HeaderField> MimeMessage::HeaderFields() const { return {}; }
MimePart MimeMessage::LeafPart(std::uint32_t) const { return {}; }
MimePart MimeMessage::Attachment(std::uint32_t) const { return {}; }
// Zero agrees with LeafPart, which already gives an empty part at index 0, the first index
// refused.
std::uint32_t MimeMessage::CountLeafParts() const { return 0; }
std::uint32_t MimeMessage::CountAttachments() const { return 0; }

}  // namespace tabrix_cli
