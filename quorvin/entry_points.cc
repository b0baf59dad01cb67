// The three exported functions.
#include <gmime/gmime.h>

#include "gmime_setup.h"
#include "gobject_ref.h"
#include "message.h"
#include "part.h"
#include "quorvin/quorvin.h"
#include "read_stream.h"
#include "results.h"

namespace quorvin {
namespace {

// A field name (printable ASCII but the colon), maybe blanks, a colon.
bool StartsWithField(const GByteArray& bytes) {
  guint i = 0;
  while (i < bytes.len && bytes.data[i] > ' ' && bytes.data[i] < 0x7f && bytes.data[i] != ':') ++i;
  if (i == 0) return false;
  while (i < bytes.len && (bytes.data[i] == ' ' || bytes.data[i] == '\t')) ++i;
  return i < bytes.len && bytes.data[i] == ':';
}

// A deleted message recovered from freed blocks starts with the 4 bytes of
// a free-list pointer laid over its first header name ("....ived: from").
// When the text behind them starts like a field, they are taken for letters
// of the name, so that the rest of the header can be read; the caller's
// bytes are not touched, only this copy.
void MendOverwrittenStart(GByteArray& bytes) {
  constexpr guint kOverwritten = 4;
  if (bytes.len <= kOverwritten || StartsWithField(bytes)) return;
  // A line break there is a real (empty) line, not an overwritten name.
  for (guint i = 0; i < kOverwritten; ++i) {
    if (bytes.data[i] == '\r' || bytes.data[i] == '\n') return;
  }
  GByteArray rest{bytes.data + kOverwritten, bytes.len - kOverwritten};
  if (!StartsWithField(rest)) return;
  for (guint i = 0; i < kOverwritten; ++i) bytes.data[i] = 'X';
}

// Null unless the input starts with a header field. GMime refuses most
// such input itself (leading zero bytes from an unreadable first sector,
// for one) but takes a leading blank line for an empty header.
GRef<GMimeMessage> Parse(Bytes bytes) {
  MendOverwrittenStart(*bytes);
  if (!StartsWithField(*bytes)) return GRef<GMimeMessage>();
  // The memory stream takes the bytes over; parts keep it alive through the
  // sub-streams GMime gives them for their content.
  GRef<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes.release()));
  GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  return GRef<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

}  // namespace
}  // namespace quorvin

int MP_OpenMessage(CMIMEMessage*& message, CDataStream* stream) {
  using namespace quorvin;
  message = nullptr;
  if (stream == nullptr) return kBadArgument;
  return Guarded([&] {
    EnsureGMime();
    GRef<GMimeMessage> parsed = Parse(ReadWholeStream(*stream));
    if (!parsed) return kFailure;
    message = new Message(parsed.get(), nullptr);
    return kOk;
  });
}

int MP_CloseMessage(CMIMEMessage*& message) {
  using namespace quorvin;
  if (message == nullptr) return kBadArgument;
  delete static_cast<Message*>(message);
  message = nullptr;
  return kOk;
}

int MP_CloseMessagePart(CMIMEMessagePart*& part) {
  using namespace quorvin;
  if (part == nullptr) return kBadArgument;
  if (!static_cast<Part*>(part)->owner()->ReleasePart(part)) return kNotFound;
  part = nullptr;
  return kOk;
}
