// One message made ready for output: its bytes as the library gives them,
// the bytes to write (for a deleted message the repaired ones, unless raw
// output was asked for), what was changed, its damage marks, its hash and
// the header facts that the listing, the report and duplicate detection
// need. Reading a message once gives all of them.
#ifndef TABRIX_TOOLS_TABRIX_RECOVERY_PREPARED_MESSAGE_H_
#define TABRIX_TOOLS_TABRIX_RECOVERY_PREPARED_MESSAGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "message_summary.h"
#include "recovery/damage_marks.h"
#include "recovery/duplicates.h"
#include "recovery/lost_runs.h"
#include "tabrix/tabrix.h"

namespace tabrix_cli {

struct PreparedMessage {
  std::uint32_t index = 0;
  // The library's result for reading the bytes (0 when they were read).
  int read_result = tabrix::kOk;
  bool fixed_block = false;
  std::string raw;       // as the library gives them
  std::string repaired;  // a deleted message's bytes as written (unless raw output)
  std::vector<ByteChange> changes;
  std::vector<DamageMark> marks;
  std::string sha256;  // of the raw bytes; empty unless digested
  std::optional<std::string> message_id;
  MessageSummary summary;  // date, from, subject as the MIME library reads them (if asked)
  // The time written files carry: Date, else the first Received date.
  std::optional<std::int64_t> file_time;
  CopyPrint print;  // for duplicate detection

  bool read() const { return read_result == tabrix::kOk; }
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
};

// Reads message `index` and prepares it.
PreparedMessage PrepareMessage(std::uint32_t index, CFolderMessage* message,
                               const PrepareOptions& options);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RECOVERY_PREPARED_MESSAGE_H_
