// What a run found and did, message by message: the records that the JSON
// document and the text table both print.
#ifndef TABRIX_TOOLS_TABRIX_RUN_RUN_REPORT_H_
#define TABRIX_TOOLS_TABRIX_RUN_RUN_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mail/message_summary.h"
#include "repair/lost_runs.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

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

// A file of a store that was not read as a folder, and why.
struct OtherFile {
  std::string path;
  std::string why;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_RUN_REPORT_H_
