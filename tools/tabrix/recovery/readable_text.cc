/*
 * Picks the text a person would read from a parsed message and makes it fit for display.
 * MessageText asks FirstPartOfType for a plain part, then for an HTML one, and each candidate's
 * content goes through a StringSink, loses its trailing zeros and is converted to UTF-8 with "\n"
 * line ends. PrintableLines is a separate step that filters text line by line through Printable().
 */
#include "recovery/readable_text.h"

#include "ascii_text.h"
#include "mime_access.h"
#include "recovery/charset_text.h"
#include "recovery/html_text.h"
#include "text_format.h"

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

// A parameter of the part's field `field` ("charset" of Content-Type).
std::optional<std::string> FieldParameter(CPartWrapper* part, const char* field,
                                          const char* parameter) {
  ScopedNode<CPartWrapper> node(part);
  if (part->OpenNode6(Arg(field), node.out()) != tabrix::kOk) return std::nullopt;
  ScopedNode<CNodeWrapper> value(node.get());
  if (node->OpenNode6(Arg(parameter), value.out()) != tabrix::kOk) return std::nullopt;
  return ReadText([&](MimeArg buffer, MimeArg size, MimeArg length) {
    return value->Forward11(buffer, size, length, 0, 0);
  });
}

bool IsAttachment(CPartWrapper* part) {
  ScopedNode<CPartWrapper> node(part);
  if (part->OpenNode6(Arg("Content-Disposition"), node.out()) != tabrix::kOk) return false;
  const std::optional<std::string> value =
      ReadText([&](MimeArg buffer, MimeArg size, MimeArg length) {
        return node->Forward10(buffer, size, length, 0, 0);
      });
  // Only the start of the value is compared, so parameters such as a file name may follow. A part
  // without the field counts as inline.
  return value && AsciiLowered(*value).rfind("attachment", 0) == 0;
}

// Line ends as "\n".
std::string UnixLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // The "\r" of a pair is dropped and its "\n" copied on the next round; a lone "\r" becomes a
      // line end: "a\r\nb\rc" gives "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

// `type` must be lowercase, as it is compared with a lowered content type.
std::optional<ReadableText> FirstPartOfType(CFolderMessage* message, const std::string& type) {
  for (std::uint32_t i = 0;; ++i) {
    ScopedPart part(message);
    // The loop has no count of parts: the first index that does not open ends it.
    if (message->OpenPart12(i, part.out()) != tabrix::kOk) return std::nullopt;
    const PartInfo info = DescribePart(part.get());
    if (AsciiLowered(info.content_type) != type || IsAttachment(part.get())) continue;
    StringSink sink;
    // A part whose content cannot be copied is passed over, so a later one of the same type can
    // still serve.
    if (!CopyPartContent(part.get(), sink).ok()) continue;
    ReadableText text;
    text.content_type = type;
    text.charset = FieldParameter(part.get(), "Content-Type", "charset").value_or("");
    // An .mbx record's padding, or a block's unused end: zeros, no text.
    while (!sink.text.empty() && sink.text.back() == '\0') sink.text.pop_back();
    text.text = UnixLines(ToUtf8(sink.text, text.charset));
    return text;
  }
}

}  // namespace

std::optional<ReadableText> MessageText(CFolderMessage* message) {
  if (!EnsureParsed(message)) return std::nullopt;
  // A plain part wins even when its text is empty. Text taken from HTML keeps "text/html" as its
  // content_type.
  if (std::optional<ReadableText> plain = FirstPartOfType(message, "text/plain")) return plain;
  std::optional<ReadableText> html = FirstPartOfType(message, "text/html");
  if (html) html->text = HtmlToText(html->text);
  return html;
}

std::string PrintableLines(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  // The loop leaves by the break at the last line. Text that ends in "\n" has an empty last line,
  // so its final line end is kept and no other is added.
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl;
    // Printable() would make a tab a blank; keep tabs for indented text.
    std::string line = text.substr(start, end - start);
    std::string piece;
    std::size_t from = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
      piece += Printable(line.substr(from, tab - from)) + "\t";
      from = tab + 1;
    }
    piece += Printable(line.substr(from));
    out += piece;
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

}  // namespace tabrix_cli
