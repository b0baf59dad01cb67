#include "recovery/prepared_message.h"

#include <new>

#include "mail_date.h"
#include "message_bytes.h"
#include "message_digest.h"
#include "mime_access.h"
#include "recovery/file_times.h"
#include "recovery/header_field_text.h"
#include "recovery/header_summary.h"

namespace tabrix_cli {
namespace {

class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string* text) : text_(text) {}
  bool Write(const char* data, std::size_t size) override {
    text_->append(data, size);
    return true;
  }

 private:
  std::string* text_;
};

PreparedMessage Prepare(std::uint32_t index, CFolderMessage* message,
                        const PrepareOptions& options);

}  // namespace

PreparedMessage PrepareMessage(std::uint32_t index, CFolderMessage* message,
                               const PrepareOptions& options) {
  // A message is held whole, twice when it is repaired: one too large for
  // the memory there is fails alone, and the run goes on with the next.
  try {
    return Prepare(index, message, options);
  } catch (const std::bad_alloc&) {
    PreparedMessage failed;
    failed.index = index;
    failed.fixed_block = message->fixed_block;
    failed.read_result = tabrix::kNoMemory;
    return failed;
  }
}

namespace {

PreparedMessage Prepare(std::uint32_t index, CFolderMessage* message,
                        const PrepareOptions& options) {
  const bool raw_output = options.raw_output;
  PreparedMessage p;
  p.index = index;
  p.fixed_block = message->fixed_block;
  p.raw.reserve(MessageSize(message));
  StringSink sink(&p.raw);
  const CopyResult copy = CopyMessage(message, sink);
  p.read_result = copy.library_result;
  if (!p.read()) return p;

  if (options.digest) {
    DigestSink digest;
    digest.Write(p.raw.data(), p.raw.size());
    p.sha256 = digest.HexDigest();
  }
  p.marks = FindDamage(p.raw, p.fixed_block);
  if (p.fixed_block && !raw_output) {
    RepairedMessage repaired = RepairFreedBlockMessage(p.raw);
    p.repaired = std::move(repaired.bytes);
    p.changes = std::move(repaired.changes);
    p.is_repaired = true;
  }
  // The Message-ID from the bytes written: a deleted message's repaired
  // header is the better reading.
  p.message_id = RawHeaderField(p.written(), "Message-ID");
  if (p.message_id && p.message_id->empty()) p.message_id.reset();

  if (options.summarise) {
    p.summary = Summarise(index, message);
    // A deleted message's repaired header reads better than what the MIME
    // library made of the bytes as recovered.
    if (p.is_repaired) SummariseFromHeader(p.repaired, &p.summary);
  } else {
    p.summary.index = index;
    p.summary.size = static_cast<std::uint32_t>(p.raw.size());
    p.summary.fixed_block = p.fixed_block;
  }
  // From the bytes written: plain ASCII fields, which a deleted message's
  // repair restores and no parse needs.
  std::optional<std::int64_t> date;
  if (std::optional<std::string> text = RawHeaderField(p.written(), "Date")) {
    if (std::optional<MailDate> parsed = ParseMailDate(*text)) date = parsed->unix_time;
  }
  p.file_time = MessageFileTime(date, RawHeaderField(p.written(), "Received"));

  if (options.digest) {
    CopyPrinter printer;
    printer.Feed(p.raw.data(), p.raw.size());
    p.print = printer.Finish(p.sha256, p.message_id.value_or(""), p.fixed_block, p.marks);
  }
  return p;
}

}  // namespace

}  // namespace tabrix_cli
