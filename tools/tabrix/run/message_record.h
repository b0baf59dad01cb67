// One message as a run sees it, read once and not changed after: what the
// library says it is (kind, size, segments, damage), what became of reading
// it (mail to write, a fragment, all zeros, ...), its header facts, its hash
// and the print that finds its copies, and its bytes as read and as written
// (a deleted message's repaired, an .mbx record's padding dropped and a
// recovery field on top where asked for, unless raw output was asked for). `list`,
// `extract`, `show` and `save-attachments` all see a message through it.
#ifndef TABRIX_TOOLS_TABRIX_RUN_MESSAGE_RECORD_H_
#define TABRIX_TOOLS_TABRIX_RUN_MESSAGE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/message_bytes.h"
#include "mail/message_summary.h"
#include "repair/damage_marks.h"
#include "repair/duplicates.h"
#include "repair/lost_runs.h"
#include "run/buffer_pool.h"
#include "run/tree_marks.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

// What became of reading a message, one word each.
enum class RecordState {
  kMail,        // read: mail to write
  kFragment,    // a chain whose start is lost: readable, but no message
  kUnopenable,  // a chain whose blocks could not be read
  kEmpty,       // an .mbx record of no bytes: neither mail nor a failure
  kUnreadable,  // opened, but its bytes could not be read
  kAllZeros,    // its bytes are all zeros
  kCutAway,     // the folder file was cut since the scan: nothing of it is left
};

// The words for a message whose bytes are all zeros.
extern const char* const kAllZeros;

// Whether a record in that state counts as a failure of the run.
bool IsFailure(RecordState state);

// A message's bytes, as read and as written.
struct RecordBytes {
  ByteBuffer raw;  // as the library gives them
  // What is written when it is more than the raw bytes less their padding:
  // a deleted message's repaired bytes (unless raw output), the recovery
  // field on top where one was asked for.
  std::string own;
  bool has_own = false;
  // An .mbx record's padding at the raw bytes' end: not written (unless
  // raw output).
  std::size_t padding = 0;

  std::string_view written() const {
    return has_own ? std::string_view(own) : raw.view().substr(0, raw.size() - padding);
  }
  // Memory they hold, which a reader ahead of its caller counts.
  std::size_t held() const { return raw.capacity() + own.capacity(); }
};

struct MessageRecord {
  tabrix::Message message;  // the library's, for what is asked of it later
  std::uint64_t index = 0;
  tabrix::MessageKind kind = tabrix::MessageKind::kRecord;
  RecordState state = RecordState::kMail;
  std::optional<std::string> error;  // why it is no mail to write
  tabrix::Status read_status;        // the library's for reading its bytes
  // Index, size and kind always; the header fields as the MIME library reads
  // them (a deleted message's from its repaired header), when asked for;
  // for mail its one date always (what written files carry).
  MessageSummary summary;
  // For mail only: its damage marks, where it lies in the folder file, what
  // a deleted message's written bytes got, its hash and print.
  std::vector<tabrix::Damage> marks;
  std::vector<tabrix::Segment> segments;
  std::vector<ByteChange> changes;
  std::string sha256;  // of the raw bytes; empty unless digested
  // Of the bytes written (repaired, padding dropped, the recovery field on
  // top); empty unless digested.
  std::string written_sha256;
  // A cut multipart message whose closing boundary never came.
  bool unclosed_mime = false;
  // What the .mbx record's header calls padding at the end of its bytes
  // (left out of the written bytes unless raw output).
  std::uint64_t padding = 0;
  // Read, replied, forwarded, flagged: what the folder's message tree says.
  MailMarks mail_marks;
  // The recovery field put on top of the written bytes (with its line
  // break), empty when none was.
  std::string recovery_field;
  CopyPrint print;
  // Null in a record kept for a report once the message has gone out.
  std::shared_ptr<const RecordBytes> bytes;

  bool freed() const { return kind == tabrix::MessageKind::kFreedBlocks; }
  // Whether the library could open it: no fragment, no chain it could not read.
  bool opened() const {
    return kind != tabrix::MessageKind::kFragment && kind != tabrix::MessageKind::kUnopenable;
  }
  bool digested() const { return !sha256.empty(); }
};

struct RecordOptions {
  // Keep the library's bytes untouched in `written`: no repair, the
  // padding kept, no recovery field.
  bool raw_output = false;
  // Put the recovery field on top of what is written of a message that was
  // changed or came back damaged (not with raw output). It needs the marks.
  bool recovery_field = false;
  // Have the MIME library parse the message for its summary (a listing and
  // a report need it; writing files does not).
  bool summarise = true;
  // Without the summary: the sender alone, as the summary would give it
  // (an mbox's "From " line), read from the raw header where that is plain.
  bool sender = false;
  // The SHA-256 and the print for duplicates (a report and --dedupe need
  // them; they cost about as much as writing the bytes).
  bool digest = true;
  // The damage marks and segments (a listing and a report show them;
  // finding unreadable sectors reads the message once more).
  bool damage = true;
  // The folder file's path: a message found all zeros is told apart when
  // the file has been cut past it since the scan (empty: not looked at).
  std::string path;
  // The folder file's modification time: a message's date when its header
  // gives none.
  std::optional<std::int64_t> folder_time;
  // Where the bytes are read into and given back to once the record goes;
  // null: buffers of their own.
  std::shared_ptr<BufferPool> pool;
  // The folder's message tree, read once per folder: each message's marks.
  std::shared_ptr<const TreeMarks> tree;
};

// Reads message `message` into its record.
MessageRecord ReadRecord(const tabrix::Message& message, const RecordOptions& options);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_MESSAGE_RECORD_H_
