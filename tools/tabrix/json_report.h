// The --json documents of `list` and `extract`, and the one a failed command
// prints instead. Every message is described by one function, so a field
// added there appears in both documents. The schema is in the README.
#ifndef TABRIX_TOOLS_TABRIX_JSON_REPORT_H_
#define TABRIX_TOOLS_TABRIX_JSON_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "message_summary.h"
#include "recovery/damage_marks.h"
#include "recovery/lost_runs.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

// The documents' version: a later one only adds fields.
inline constexpr int kJsonSchema = 1;

// A message of the run: its index, and in a store run its folder.
struct CopyRef {
  std::optional<std::string> folder;
  std::uint64_t index = 0;
};

// One message of the folder, as far as it could be read.
struct MessageRecord {
  MessageSummary summary;  // index always; the rest when opened
  // "blocks", "freed blocks", "record", or "fragment" (a chain whose start
  // is lost), "empty" (a record of no bytes), "unopenable" (opening failed
  // otherwise).
  std::string kind;
  bool opened = false;
  std::optional<std::string> error;  // why it was not opened, read or written
  std::optional<std::string> sha256;
  // An earlier copy: the same bytes, or the same Message-ID and text apart
  // from lost runs.
  std::optional<CopyRef> duplicate_of;
  std::vector<tabrix::Damage> damage;     // ordered by position
  std::vector<tabrix::Segment> segments;  // where its bytes lie in the folder file
  std::vector<ByteChange> changes;        // what a deleted message's written bytes got
  // extract only:
  std::optional<bool> written;
  std::optional<std::string> file;   // the .eml
  bool resumed = false;              // --resume found it already complete
  std::optional<CopyRef> kept_copy;  // --dedupe: not written, this copy is
};

// What both documents say about the run.
struct RunReport {
  std::string command;  // "list" or "extract"
  std::string folder;
  std::string read_as;  // "dbx" or "mbx"
  std::uint64_t file_size = 0;
  std::uint64_t scanned = 0;  // bytes: the file size, at most 4 GiB - 1
  std::vector<MessageRecord> messages;
  // extract only:
  std::optional<std::string> directory;
  std::optional<std::string> mbox;
  std::optional<std::string> stopped;  // why the run stopped early
  std::vector<std::string> left_incomplete;
};

std::string RunJson(const RunReport& report);

// A file of a store that was not read as a folder, and why.
struct OtherFile {
  std::string path;
  std::string why;
};

// A run over several folders: {"command", "folders": [the RunJson object of
// each], "not_folders": [{"path", "why"}], "errors": [...], "found",
// "fragments", "written" (extract), "skipped_duplicates" (extract)}.
std::string StoreJson(const std::string& command, const std::vector<RunReport>& folders,
                      const std::vector<OtherFile>& others, const std::vector<std::string>& errors,
                      std::uint32_t skipped_duplicates);

// {"command", "folder", "error": {"exit_code", "message"}}: what --json
// prints when the command fails before it has a folder to report on.
std::string ErrorJson(const std::string& command, const std::string& folder, int exit_code,
                      const std::string& message);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_JSON_REPORT_H_
