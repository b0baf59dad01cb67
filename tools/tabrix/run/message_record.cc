#include "run/message_record.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "host/library_words.h"
#include "host/message_bytes.h"
#include "host/mime_message.h"
#include "host/mime_summary.h"
#include "mail/declared_charset.h"
#include "mail/header_field_text.h"
#include "mail/header_summary.h"
#include "mail/mail_date.h"
#include "repair/message_digest.h"
#include "repair/recovery_note.h"
#include "run/path_facts.h"

namespace tabrix_cli {
namespace {

const char* const kNoBytes = "it has no bytes";
const char* const kCutAway =
    "the folder file is shorter now than when it was scanned: nothing of the message is left";

// What reading the bytes came to, and why it is no mail when it is not.
void Judge(const RecordBytes& bytes, const RecordOptions& options, MessageRecord* r) {
  if (!r->read_status.ok()) {
    r->state = RecordState::kUnreadable;
    r->error = "it cannot be read: " + ReadFailure(r->read_status);
    return;
  }
  const std::string_view raw = bytes.raw;
  const bool zeros = std::all_of(raw.begin(), raw.end(), [](char c) { return c == '\0'; });
  if (zeros && !raw.empty() && !options.path.empty() &&
      NothingLeft(options.path, r->message.segments())) {
    r->state = RecordState::kCutAway;
    r->error = kCutAway;
  } else if (raw.empty()) {
    r->kind = tabrix::MessageKind::kEmpty;
    r->state = RecordState::kEmpty;
    r->error = kNoBytes;
  } else if (zeros) {
    r->state = RecordState::kAllZeros;
    r->error = kAllZeros;
  }
}

// The From address the summary would give, without a parse where the
// header says it plainly.
std::optional<std::string> Sender(const RecordBytes& bytes, bool repaired) {
  if (repaired) {
    // The repaired header's From is the summary's, as SummariseFromHeader
    // reads it.
    if (std::optional<std::string> from = RawHeaderField(bytes.own, "From")) {
      std::string address = FirstMailboxAddress(*from);
      if (address.empty()) return std::nullopt;
      return address;
    }
  } else if (std::optional<std::string> plain = PlainSender(bytes.raw)) {
    return plain;
  }
  MessageSummary summary;
  if (HasMimeLibrary()) {
    SummariseFromMime(MimeMessage::Parse(bytes.raw), "", &summary);
  } else {
    SummariseFromHeader(bytes.raw, &summary);
  }
  return summary.from_address;
}

// What is known of a message before its bytes are read, and how they are
// read: the library's message, or one a host found and read itself.
struct Facts {
  tabrix::Message message;
  std::uint64_t index = 0;
  tabrix::MessageKind kind = tabrix::MessageKind::kRecord;
  std::uint64_t size = 0;
  std::uint64_t padding = 0;  // what an .mbx record's header calls padding
  MailMarks mail_marks;
  std::function<tabrix::Status(ByteBuffer*)> read;
  // The damage marks, given the bytes read (a host may take what it
  // cannot find again from them).
  std::function<std::vector<tabrix::Damage>(std::string_view raw)> damage;
  std::function<std::vector<tabrix::Segment>()> segments;
};

Facts FactsOf(const tabrix::Message& message) {
  Facts f;
  f.message = message;
  f.index = message.index();
  f.kind = message.kind();
  f.size = message.size();
  f.padding = message.padding();
  f.read = [message](ByteBuffer* out) { return ReadMessageBytes(message, out).library; };
  f.damage = [message](std::string_view) { return message.damage(); };
  f.segments = [message] { return message.segments(); };
  return f;
}

MessageRecord Started(const Facts& facts) {
  MessageRecord r;
  r.message = facts.message;
  r.index = facts.index;
  r.kind = facts.kind;
  r.summary.index = r.index;
  r.summary.freed = r.freed();
  r.mail_marks = facts.mail_marks;
  r.padding = facts.padding;
  return r;
}

MessageRecord Read(const Facts& facts, const RecordOptions& options) {
  MessageRecord r = Started(facts);
  if (!r.opened()) {
    r.state = r.kind == tabrix::MessageKind::kFragment ? RecordState::kFragment
                                                       : RecordState::kUnopenable;
    r.error = UnopenedWords(r.kind);
    return r;
  }
  // The buffer goes back to the pool when the last holder of the bytes lets
  // them go.
  std::shared_ptr<BufferPool> pool = options.pool;
  std::shared_ptr<RecordBytes> bytes(new RecordBytes, [pool](RecordBytes* b) {
    if (pool) pool->Give(std::move(b->raw));
    delete b;
  });
  if (pool) bytes->raw = pool->Take(static_cast<std::size_t>(facts.size));
  r.read_status = facts.read(&bytes->raw);
  Judge(*bytes, options, &r);
  if (r.state == RecordState::kUnreadable) return r;
  r.summary.size = facts.size;
  const std::string_view raw = bytes->raw;
  if (!options.raw_output) {
    // What the record's header calls padding, where it is zeros indeed.
    const auto padding =
        static_cast<std::size_t>(std::min<std::uint64_t>(facts.padding, raw.size()));
    while (bytes->padding < padding && raw[raw.size() - 1 - bytes->padding] == '\0') {
      ++bytes->padding;
    }
  }
  const bool repaired = r.freed() && !options.raw_output;
  if (repaired) {
    RepairedMessage fixed = RepairFreedBlockMessage(raw);
    bytes->own = std::move(fixed.bytes);
    r.changes = std::move(fixed.changes);
    bytes->has_own = true;
  }
  // The message as written, before any recovery field goes on top.
  const std::string_view written = bytes->written();
  // The Message-ID from the bytes written: a deleted message's repaired
  // header is the better reading.
  std::optional<std::string> message_id = RawHeaderField(written, "Message-ID");
  if (message_id && message_id->empty()) message_id.reset();
  if (options.summarise) {
    // Without the MIME library the tool's own reading of the header is
    // the one there is.
    if (HasMimeLibrary()) {
      SummariseFromMime(MimeMessage::Parse(raw), DeclaredCharset(raw), &r.summary);
    } else {
      SummariseFromHeader(raw, &r.summary);
    }
    // A deleted message's repaired header reads better than what the MIME
    // library made of the bytes as recovered.
    if (repaired) SummariseFromHeader(bytes->own, &r.summary);
  }
  if (!options.summarise && options.sender) r.summary.from_address = Sender(*bytes, repaired);
  if (message_id) r.summary.message_id = message_id;
  if (r.state == RecordState::kMail) {
    if (options.digest) r.sha256 = Sha256Hex(raw);
    const bool mark = options.recovery_field && !options.raw_output;
    if (options.damage || options.digest || mark) {
      r.marks = ReadDamage(facts.damage(raw), raw, r.freed());
      const bool cut = std::any_of(r.marks.begin(), r.marks.end(), [](const tabrix::Damage& d) {
        return d.cause == tabrix::DamageCause::kCut;
      });
      r.unclosed_mime = cut && LacksClosingBoundary(written);
    }
    if (options.damage) r.segments = facts.segments();
    // From the bytes written: plain ASCII fields, which a deleted message's
    // repair restores and no parse needs.
    r.summary.date = DateOfMessage(written, options.folder_time);
    if (std::optional<std::string> hop = RawHeaderField(written, "Received")) {
      r.summary.received = ReceivedDate(*hop);
    }
    if (mark) {
      std::uint64_t replaced = 0;
      // Bytes put in for lost ones; the last block's unused end, which the
      // repair drops, was never text.
      for (const ByteChange& c : r.changes) {
        if (!c.text.empty()) replaced += c.length;
      }
      const std::string note = RecoveryNote(r.marks, r.freed(), replaced, r.unclosed_mime);
      if (!note.empty()) {
        r.recovery_field = RecoveryField(note, written);
        if (bytes->has_own) {
          bytes->own.insert(0, r.recovery_field);
        } else {
          std::string own;
          own.reserve(r.recovery_field.size() + written.size());
          own.append(r.recovery_field).append(written);
          bytes->own = std::move(own);
          bytes->has_own = true;
        }
      }
    }
    if (options.digest) {
      r.written_sha256 =
          bytes->has_own || bytes->padding > 0 ? Sha256Hex(bytes->written()) : r.sha256;
      CopyPrinter printer;
      printer.Feed(raw.data(), raw.size());
      r.print = printer.Finish(r.sha256, message_id.value_or(""), r.freed(), r.marks);
    }
  } else {
    r.changes.clear();
  }
  r.bytes = std::move(bytes);
  return r;
}

}  // namespace

const char* const kAllZeros =
    "its bytes are all zeros: the folder file was cut short or overwritten where it lay";

bool IsFailure(RecordState state) {
  return state == RecordState::kUnopenable || state == RecordState::kUnreadable ||
         state == RecordState::kAllZeros || state == RecordState::kCutAway;
}

namespace {

MessageRecord ReadGuarded(const Facts& facts, const RecordOptions& options) {
  // A message is held whole, twice when it is repaired: one too large for
  // the memory there is fails alone, and the run goes on with the next.
  try {
    return Read(facts, options);
  } catch (const std::bad_alloc&) {
    MessageRecord failed = Started(facts);
    failed.read_status = tabrix::Status(tabrix::ErrorCode::kNoMemory, "not enough memory");
    failed.state = RecordState::kUnreadable;
    failed.error = "it cannot be read: " + ReadFailure(failed.read_status);
    return failed;
  }
}

}  // namespace

MessageRecord ReadRecord(const tabrix::Message& message, const RecordOptions& options) {
  Facts facts = FactsOf(message);
  if (options.tree) facts.mail_marks = options.tree->Of(message.index());
  return ReadGuarded(facts, options);
}

}  // namespace tabrix_cli
