// Reading every message of a folder for a report: opened, summed up (header,
// SHA-256, the earlier message with the same bytes) and sorted into
// messages, fragments and failures. `list` and `extract --json` share it.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_MESSAGE_RECORDS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_MESSAGE_RECORDS_H_

#include <cstdint>

#include "duplicates.h"
#include "folder_session.h"
#include "folder_sniff.h"
#include "json_report.h"

namespace tabrix_cli {

// The words for a message whose bytes are all zeros.
extern const char* const kAllZeros;

class RecordReader {
 public:
  RecordReader(FolderSession& session, FolderKind kind) : session_(session), kind_(kind) {}

  // Opens message `index` and reads its record (all of its bytes, once).
  MessageRecord Read(std::uint32_t index);

  // The record of an open message whose bytes someone else read: its
  // header summary, and `sha256` (its digest) matched against earlier ones.
  MessageRecord Describe(std::uint32_t index, CFolderMessage* message, const std::string& sha256);
  // The record of a message that OpenMessage refused with `result`.
  MessageRecord Refused(std::uint32_t index, int result);

  std::uint32_t messages() const { return messages_; }
  std::uint32_t fragments() const { return fragments_; }
  std::uint32_t failed() const { return failed_; }
  // Counts a message that was opened but then failed (not read, not written).
  void CountFailure() {
    --messages_;
    ++failed_;
  }

 private:
  FolderSession& session_;
  FolderKind kind_;
  Duplicates duplicates_;
  std::uint32_t messages_ = 0;
  std::uint32_t fragments_ = 0;
  std::uint32_t failed_ = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_MESSAGE_RECORDS_H_
