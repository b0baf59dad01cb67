/*
 * Picks one leaf part of a parsed message and turns it into UTF-8 text. MessageText asks
 * FirstPartOfType for plain text, then for HTML, which it reduces afterwards. The part's content
 * passes through a sink in memory, loses trailing zeros, is converted from its charset and gets
 * its line ends evened out last.
 */
#include "run/readable_text.h"

#include "cli/terminal_text.h"
#include "host/message_bytes.h"
#include "mail/ascii_text.h"
#include "mail/charset_text.h"
#include "mail/html_text.h"

namespace tabrix_cli {
namespace {

class StringSink final : public ByteSink {
 public:
  bool Write(const char* data, std::size_t size) override {
    text.append(data, size);
    return true;
  }
  std::string text;
};

// Line ends as "\n".
std::string UnixLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // The CR of a CR LF pair is dropped and its LF copied on the next turn; a lone CR becomes an
      // LF. So "a\r\r\nb" gives "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<ReadableText> FirstPartOfType(const MimeMessage& message, const std::string& type) {
  for (std::uint32_t i = 0;; ++i) {
    const MimePart part = message.LeafPart(i);
    if (!part) return std::nullopt;
    const PartInfo info = part.Describe();
    if (AsciiLowered(info.content_type) != type || part.DispositionIsAttachment()) continue;
    StringSink sink;
    // A part that cannot be copied out is passed over, with whatever reached its sink, so a later
    // part of the same type can still serve.
    if (!part.CopyContent(sink).ok()) continue;
    ReadableText text;
    text.content_type = type;
    text.charset = part.FieldParameter("Content-Type", "charset").value_or("");
    // An .mbx record's padding, or a block's unused end: zeros, no text.
    while (!sink.text.empty() && sink.text.back() == '\0') sink.text.pop_back();
    text.text = UnixLines(ToUtf8(sink.text, text.charset));
    return text;
  }
}

}  // namespace

std::optional<ReadableText> MessageText(const MimeMessage& message) {
  if (!message.parsed()) return std::nullopt;
  if (std::optional<ReadableText> plain = FirstPartOfType(message, "text/plain")) return plain;
  std::optional<ReadableText> html = FirstPartOfType(message, "text/html");
  if (html) html->text = HtmlToText(html->text);
  return html;
}

}  // namespace tabrix_cli
