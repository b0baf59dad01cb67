// One message made ready for output: its bytes as the library gives them,
// the bytes to write (for a deleted message the repaired ones, unless raw
// output was asked for), what was changed, its damage marks, its hash and
// the header facts that the listing, the report and duplicate detection
// need. Reading a message once gives all of them.
#ifndef TABRIX_TOOLS_TABRIX_RUN_MESSAGE_RECORD_H_
#define TABRIX_TOOLS_TABRIX_RUN_MESSAGE_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mail/message_summary.h"
#include "repair/damage_marks.h"
#include "repair/duplicates.h"
#include "repair/lost_runs.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

struct PreparedMessage {
  tabrix::Message message;  // the library's, for what is asked of it later
  std::uint64_t index = 0;
  tabrix::MessageKind kind = tabrix::MessageKind::kRecord;
  // The library's words for reading the bytes (ok when they were read).
  tabrix::Status read_status;
  bool fixed_block = false;
  std::string raw;       // as the library gives them
  std::string repaired;  // a deleted message's bytes as written (unless raw output)
  std::vector<ByteChange> changes;
  std::vector<tabrix::Damage> marks;
  std::vector<tabrix::Segment> segments;  // where its bytes lie in the folder file
  std::string sha256;                     // of the raw bytes; empty unless digested
  std::optional<std::string> message_id;
  MessageSummary summary;  // date, from, subject as the MIME library reads them (if asked)
  // The time written files carry: Date, else the first Received date.
  std::optional<std::int64_t> file_time;
  CopyPrint print;  // for duplicate detection

  bool read() const { return read_status.ok(); }
  // Whether the library could open it: no fragment, no chain it could not read.
  bool opened() const {
    return kind != tabrix::MessageKind::kFragment && kind != tabrix::MessageKind::kUnopenable;
  }
  // What an output writes: the repaired bytes, else the bytes as read.
  const std::string& written() const { return is_repaired ? repaired : raw; }
  bool is_repaired = false;
};

struct PrepareOptions {
  // Keep the library's bytes untouched in `written`.
  bool raw_output = false;
  // Have the MIME library parse the message for `summary` (a listing, a
  // report, an mbox From line need it; writing files does not).
  bool summarise = true;
  // The SHA-256 and the print for duplicates (a report and --dedupe need
  // them; they cost about as much as writing the bytes).
  bool digest = true;
  // The damage marks and segments (a listing and a report show them;
  // finding unreadable sectors reads the message once more).
  bool damage = true;
};

// Reads message `message` and prepares it.
PreparedMessage PrepareMessage(const tabrix::Message& message, const PrepareOptions& options);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_MESSAGE_RECORD_H_
