#include "run/message_record.h"

#include <new>

#include "host/message_bytes.h"
#include "host/mime_message.h"
#include "host/mime_summary.h"
#include "mail/header_field_text.h"
#include "mail/header_summary.h"
#include "mail/mail_date.h"
#include "repair/message_digest.h"

namespace tabrix_cli {
namespace {

PreparedMessage Prepare(const tabrix::Message& message, const PrepareOptions& options) {
  const bool raw_output = options.raw_output;
  PreparedMessage p;
  p.message = message;
  p.index = message.index();
  p.kind = message.kind();
  p.fixed_block = p.kind == tabrix::MessageKind::kFreedBlocks;
  p.summary.index = p.index;
  p.summary.fixed_block = p.fixed_block;
  if (!p.opened()) return p;
  p.read_status = ReadMessageBytes(message, &p.raw).library;
  if (!p.read()) return p;
  p.summary.size = message.size();

  if (options.digest) p.sha256 = Sha256Hex(p.raw);
  if (options.damage || options.digest) {
    p.marks = ReadDamage(message.damage(), p.raw, p.fixed_block);
  }
  if (options.damage) p.segments = message.segments();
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
    SummariseFromMime(MimeMessage::Parse(p.raw), &p.summary);
    // A deleted message's repaired header reads better than what the MIME
    // library made of the bytes as recovered.
    if (p.is_repaired) SummariseFromHeader(p.repaired, &p.summary);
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

PreparedMessage PrepareMessage(const tabrix::Message& message, const PrepareOptions& options) {
  // A message is held whole, twice when it is repaired: one too large for
  // the memory there is fails alone, and the run goes on with the next.
  try {
    return Prepare(message, options);
  } catch (const std::bad_alloc&) {
    PreparedMessage failed;
    failed.message = message;
    failed.index = message.index();
    failed.kind = message.kind();
    failed.fixed_block = failed.kind == tabrix::MessageKind::kFreedBlocks;
    failed.read_status = tabrix::Status(tabrix::ErrorCode::kNoMemory, "not enough memory");
    return failed;
  }
}

}  // namespace tabrix_cli
