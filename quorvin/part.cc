#include "part.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "message.h"
#include "part_walk.h"
#include "results.h"
#include "text_out.h"
#include "utf8.h"

namespace quorvin {
namespace {

struct FormatOptionsDeleter {
  void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};

// True when the first field of `object` ends its line with CR LF.
bool UsesCrLf(GMimeObject* object) {
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  GMimeHeader* first = list != nullptr && g_mime_header_list_get_count(list) > 0
                           ? g_mime_header_list_get_header_at(list, 0)
                           : nullptr;
  const char* raw = first != nullptr ? g_mime_header_get_raw_value(first) : nullptr;
  const std::size_t length = raw != nullptr ? std::strlen(raw) : 0;
  return length >= 2 && raw[length - 2] == '\r' && raw[length - 1] == '\n';
}

// Writes the decoded content of a leaf into `out`; false on a GMime error.
bool WriteContent(GMimeObject* object, GMimeStream* out) {
  if (GMIME_IS_PART(object)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    return content == nullptr || g_mime_data_wrapper_write_to_stream(content, out) >= 0;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (message == nullptr) return true;
    // GMime writes LF line breaks unless told otherwise: keep the input's.
    std::unique_ptr<GMimeFormatOptions, FormatOptionsDeleter> options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(
        options.get(), UsesCrLf(GMIME_OBJECT(message)) ? GMIME_NEWLINE_FORMAT_DOS
                                                       : GMIME_NEWLINE_FORMAT_UNIX);
    return g_mime_object_write_to_stream(GMIME_OBJECT(message), options.get(), out) >= 0;
  }
  return true;
}

}  // namespace

Part::Part(GMimeObject* object, Message* owner)
    : object_(GRef<GMimeObject>::Share(object)), owner_(owner) {
  fields_.Append(g_mime_object_get_header_list(object));
}

Part::~Part() = default;

int Part::TakeBackNode(CMIMENode*& node) { return nodes_.TakeBack(node); }

int Part::HeaderByIndex(MpArg index, CMIMENode*& node) {
  return nodes_.ByIndex(fields_, index, node);
}

int Part::HeaderByName(MpArg name, CMIMENode*& node) {
  return nodes_.ByName(fields_, name, 0, node);
}

int Part::HeaderByNameNth(MpArg name, CMIMENode*& node, MpArg n) {
  return nodes_.ByName(fields_, name, n, node);
}

int Part::BodyHeaderByIndex(MpArg index, CMIMENode*& node, MpArg) {
  return nodes_.ByIndex(fields_, index, node);
}

bool Part::Decode() {
  if (content_) return true;
  GRef<GMimeStream> decoded(g_mime_stream_mem_new());
  if (!WriteContent(object_.get(), decoded.get())) return false;
  content_ = std::move(decoded);
  return true;
}

int Part::Content(MpArg offset, MpArg buffer, MpArg size, MpArg read) {
  auto* out_read = ArgPointer<std::size_t>(read);
  if (out_read == nullptr) return kBadArgument;
  return Guarded([&] {
    if (!Decode()) return kFailure;
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(content_.get()));
    const std::size_t total = bytes != nullptr ? bytes->len : 0;
    auto* out = ArgPointer<unsigned char>(buffer);
    std::size_t copied = 0;
    if (out != nullptr && offset < total) {
      copied = std::min<std::size_t>(size, total - offset);
      std::memcpy(out, bytes->data + offset, copied);
    }
    *out_read = copied;
    return kOk;
  });
}

int Part::ContentSize(MpArg size) {
  auto* out = ArgPointer<std::size_t>(size);
  if (out == nullptr) return kBadArgument;
  return Guarded([&] {
    if (!Decode()) return kFailure;
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(content_.get()));
    *out = bytes != nullptr ? bytes->len : 0;
    return kOk;
  });
}

int Part::ContentType(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) {
  return Guarded([&] {
    GMimeContentType* type = g_mime_object_get_content_type(object_.get());
    GText mime_type(type != nullptr ? g_mime_content_type_get_mime_type(type) : nullptr);
    std::string text = mime_type ? Utf8(mime_type.get()) : std::string("text/plain");
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return g_ascii_tolower(c); });
    return PutText(text, buffer, size, length);
  });
}

int Part::FileName(MpArg buffer, MpArg size, MpArg length, MpArg, MpArg) {
  if (length == 0) return kBadArgument;
  return Guarded([&] {
    std::optional<std::string> name = FileNameOf(object_.get());
    if (!name) return kNotFound;
    return PutText(*name, buffer, size, length);
  });
}

int Part::EmbeddedMessage(CMIMEMessage*& message) {
  if (!GMIME_IS_MESSAGE_PART(object_.get())) return kNotFound;
  GMimeMessage* carried = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object_.get()));
  if (carried == nullptr) return kNotFound;
  return Guarded([&] {
    message = new Message(carried, this);
    return kOk;
  });
}

int Part::TakeBackMessage(CMIMEMessage*& message) {
  if (message == nullptr) return kBadArgument;
  return static_cast<const Message*>(message)->carrier() == this ? kOk : kNotFound;
}

}  // namespace quorvin
