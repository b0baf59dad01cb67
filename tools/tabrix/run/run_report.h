// What a run found and did, message by message: each message's record with
// what became of it in this run (the copy it repeats, whether and where it
// was written), the counts in one place, and the facts of each folder. The
// JSON document and the text table are two printers of these.
#ifndef TABRIX_TOOLS_TABRIX_RUN_RUN_REPORT_H_
#define TABRIX_TOOLS_TABRIX_RUN_RUN_REPORT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "repair/duplicates.h"
#include "run/message_record.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

// A message of the run: its index, and in a store run its folder.
struct CopyRef {
  std::optional<std::string> folder;
  std::uint64_t index = 0;
};

// Copies of one message across the whole run (every folder of a store).
class RunDuplicates {
 public:
  // Records message `index` of `folder` (empty in a single-folder run); the
  // first earlier copy, if any.
  std::optional<CopyRef> Add(const std::string& folder, std::uint64_t index, CopyPrint print);
  // The copy its group keeps.
  CopyRef Keeper(const std::string& folder, std::uint64_t index) const;

 private:
  DuplicateIndex index_;
  std::vector<CopyRef> refs_;
  std::map<std::pair<std::string, std::uint64_t>, std::size_t> ids_;
};

// One message of the run: its record (without its bytes) and what the run
// made of it.
struct ReportEntry {
  MessageRecord record;
  // An earlier copy: the same bytes, or the same Message-ID and text apart
  // from lost runs.
  std::optional<CopyRef> duplicate_of;
  // Why it was not written, when writing it failed.
  std::optional<std::string> failure;
  // extract only:
  std::optional<bool> written;
  std::optional<std::string> file;   // the .eml (or the Maildir file)
  bool resumed = false;              // --resume found it already complete
  std::optional<CopyRef> kept_copy;  // --dedupe: not written, this copy is

  // Why it was not opened, read or written, if it was not.
  const std::optional<std::string>& error() const { return failure ? failure : record.error; }
  // Mail that nothing has failed for yet.
  bool mail() const { return record.state == RecordState::kMail && !failure; }
};

// The entry of a record: its bytes left out, its copy found among the run's
// when it was digested (SettleCopy). `folder` names it in copy references
// (empty in a single-folder run). Without `duplicates` the entry keeps the
// print for SettleCopy later.
ReportEntry EntryOf(const MessageRecord& record, RunDuplicates* duplicates,
                    const std::string& folder);
// The same from a record the caller is done with: nothing copied.
ReportEntry EntryOf(MessageRecord&& record, RunDuplicates* duplicates, const std::string& folder);

// Finds the earlier copy of an entry made without duplicates, in the run's
// order, and lets its print go.
void SettleCopy(ReportEntry* entry, RunDuplicates* duplicates, const std::string& folder);

// What a folder's entries came to: counted as each entry is settled.
struct Tally {
  std::uint64_t entries = 0;    // settled so far
  std::uint64_t opened = 0;     // the library could open them
  std::uint64_t fragments = 0;  // chains whose start is lost
  std::uint64_t empty = 0;      // records of no bytes
  std::uint64_t mail = 0;       // mail, nothing failed
  std::uint64_t failed = 0;     // not opened, read or written
  std::uint64_t written = 0;    // written, or kept by --resume
  std::uint64_t resumed = 0;    // kept by --resume
  std::uint64_t skipped = 0;    // --dedupe: a more complete copy was written

  void Count(const ReportEntry& entry);
  Tally& operator+=(const Tally& other);
};

// What a folder came to in a mail account (--imap).
struct ImapReport {
  std::string mailbox;
  std::uint64_t appended = 0, already_there = 0, refused = 0;
};

// One folder of the run.
struct RunReport {
  std::string command;  // "list" or "extract"
  std::string folder;
  tabrix::FolderKind read_as = tabrix::FolderKind::kDbx;
  std::uint64_t file_size = 0;
  std::uint64_t scanned = 0;         // bytes
  std::uint64_t found = 0;           // entries the scan found
  std::vector<ReportEntry> entries;  // kept where a report is printed at the end
  // The scan's kind of each entry (a tabrix::MessageKind, a byte each: a
  // folder may hold millions of entries): what the entries a stopped run
  // did not reach are, so that its summary counts what the scan found.
  std::vector<std::uint8_t> scan_kinds;
  Tally tally;
  // extract only:
  std::optional<std::string> directory;
  std::optional<std::string> mbox;
  std::optional<std::string> stopped;  // why the run stopped early
  std::vector<std::string> left_incomplete;
  std::optional<ImapReport> imap;
  // A .dbx folder whose message tree gives no marks: why.
  std::optional<std::string> no_marks;
};

// What a folder's scan found, by kind: the entries settled as the tally
// counted them, the rest as the scan saw them.
struct FoundCounts {
  std::uint64_t messages = 0;
  std::uint64_t fragments = 0;
  std::uint64_t empty = 0;

  FoundCounts& operator+=(const FoundCounts& other);
};
FoundCounts FoundIn(const RunReport& report);

// A file of a store that was not read as a folder, and why.
struct OtherFile {
  std::string path;
  std::string why;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_RUN_REPORT_H_
