/*
 * Follows a message through its MIME structure one line at a time, so lines must be fed in order
 * from the first. Feed is the way in: it gathers header lines into a field, which TakeField files
 * once the next field or the blank line shows it is complete. The blank line runs EndHeader, which
 * sets the state for the body. In a body, boundary lines pop the stack of open multiparts through
 * Depth and Close, and one that opens a part starts a new header through StartEntity. The stack is
 * held three ways (open_, places_, innermost_), which Open and Close change together.
 */
#include "mail/mime_layout.h"

#include <algorithm>
#include <cctype>

#include "mail/ascii_text.h"

namespace tabrix_cli {
namespace {

std::string_view Trimmed(std::string_view text) {
  // The cast matters: std::isspace is undefined for a negative char, which a byte above 127 can
  // be.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view WithoutBreak(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsBase64Character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
}

}  // namespace

std::optional<std::string> ParameterOf(std::string_view content_type, std::string_view name) {
  const std::string lowered = AsciiLowered(content_type);
  const std::string wanted = AsciiLowered(name);
  // The search runs on the lowered copy, but values are cut from content_type at the same offsets,
  // so a boundary keeps its case.
  std::size_t at = lowered.find(wanted);
  while (at != std::string::npos) {
    std::size_t i = at + wanted.size();
    while (i < lowered.size() && (lowered[i] == ' ' || lowered[i] == '\t')) ++i;
    if (i < lowered.size() && lowered[i] == '=') {
      ++i;
      while (i < lowered.size() && (lowered[i] == ' ' || lowered[i] == '\t')) ++i;
      std::string value;
      if (i < content_type.size() && content_type[i] == '"') {
        const std::size_t end = content_type.find('"', i + 1);
        // Without a closing quote the rest of the value is taken: boundary="ab gives ab.
        value = std::string(content_type.substr(
            i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
      } else {
        const std::size_t end = content_type.find_first_of("; \t\r\n", i);
        value = std::string(content_type.substr(
            i, end == std::string_view::npos ? std::string_view::npos : end - i));
      }
      if (!value.empty()) return value;
    }
    at = lowered.find(wanted, at + wanted.size());
  }
  return std::nullopt;
}

std::optional<std::string> BoundaryOf(std::string_view content_type) {
  return ParameterOf(content_type, "boundary");
}

void MimeLayout::StartEntity() {
  in_header_ = true;
  base64_ = false;
  content_type_.clear();
  transfer_encoding_.clear();
  field_.clear();
  field_name_.clear();
}

void MimeLayout::TakeField() {
  // Nothing is gathered before a header's first field, or in a header without fields.
  if (field_.empty()) return;
  const std::size_t colon = field_.find(':');
  if (colon != std::string::npos) {
    const std::string name = AsciiLowered(Trimmed(std::string_view(field_).substr(0, colon)));
    const std::string_view value = Trimmed(std::string_view(field_).substr(colon + 1));
    if (name == "content-type") content_type_ = std::string(value);
    if (name == "content-transfer-encoding") transfer_encoding_ = AsciiLowered(value);
  }
  field_.clear();
}

void MimeLayout::Open(const std::string& boundary) {
  ++steps_;
  std::vector<std::size_t>& places = places_[boundary];
  // Only the newest place of a string stays in innermost_: with x open at 0 and opened again at 2,
  // places_ holds {0, 2} for it and innermost_ drops 0 for 2.
  if (!places.empty()) innermost_.erase(places.back());
  places.push_back(open_.size());
  innermost_.insert(open_.size());
  open_.push_back(boundary);
}

void MimeLayout::Close(std::size_t count) {
  for (; count > 0 && !open_.empty(); --count) {
    ++steps_;
    const std::size_t place = open_.size() - 1;
    const auto it = places_.find(open_.back());
    innermost_.erase(place);
    it->second.pop_back();
    if (it->second.empty()) {
      // No empty list may stay behind, as Depth calls back() on whatever it finds.
      places_.erase(it);
    } else {
      innermost_.insert(it->second.back());
    }
    open_.pop_back();
  }
}

std::size_t MimeLayout::Depth(const std::string& boundary) const {
  ++steps_;
  const auto it = places_.find(boundary);
  if (it == places_.end()) return std::string::npos;
  // With a, b, c open, c gives 0 and a gives 3 - 1 - 0 = 2, the number to close to make a the
  // innermost.
  return open_.size() - 1 - it->second.back();
}

void MimeLayout::EndHeader() {
  TakeField();
  in_header_ = false;
  body_lines_seen_ = false;
  base64_line_length_.reset();
  base64_characters_ = 0;
  const std::string type = AsciiLowered(Trimmed(content_type_.substr(0, content_type_.find(';'))));
  if (type.compare(0, 10, "multipart/") == 0) {
    if (std::optional<std::string> boundary = BoundaryOf(content_type_)) {
      Open(*boundary);
    }
    base64_ = false;
  } else if (type == "message/rfc822") {
    // Must come after in_header_ is cleared above, since it sets it again.
    StartEntity();  // the carried message's own header follows
  } else {
    base64_ = transfer_encoding_ == "base64";
  }
}

void MimeLayout::Feed(std::string_view line) {
  const std::string_view text = WithoutBreak(line);
  previous_ = std::string(text);
  if (in_header_) {
    if (text.empty()) {
      EndHeader();
      return;
    }
    if (text.front() == ' ' || text.front() == '\t') {
      // A folded line joins its field, so a boundary on a line of its own is still found in the
      // Content-Type value.
      field_ += text;
      return;
    }
    TakeField();
    field_ = std::string(text);
    field_name_ = std::string(text.substr(0, std::min(text.find(':'), text.size())));
    return;
  }
  // A boundary line opens a part (or closes the multipart).
  if (text.size() >= 2 && text[0] == '-' && text[1] == '-') {
    // The innermost boundary that the line opens a part of or closes.
    const std::string_view rest = Trimmed(text.substr(2));
    const std::size_t opens = open_.empty() ? std::string::npos : Depth(std::string(rest));
    std::size_t closes = std::string::npos;
    if (!open_.empty() && rest.size() >= 2 && rest.substr(rest.size() - 2) == "--") {
      closes = Depth(std::string(rest.substr(0, rest.size() - 2)));
    }
    // "--a--" closes a but opens a part of a boundary named "a--"; when both are open, the inner
    // one wins.
    if (opens != std::string::npos && (closes == std::string::npos || opens < closes)) {
      Close(opens);
      StartEntity();
      return;
    }
    if (closes != std::string::npos) {
      // One more than above, as the closed multipart's own boundary goes too.
      Close(closes + 1);
      in_header_ = false;
      base64_ = false;
      return;
    }
  }
  if (base64_) {
    if (!base64_line_length_ && body_lines_seen_ == false && !text.empty()) {
      base64_line_length_ = text.size();
    }
    body_lines_seen_ = true;
    base64_characters_ +=
        static_cast<std::size_t>(std::count_if(text.begin(), text.end(), IsBase64Character));
  }
}

}  // namespace tabrix_cli
