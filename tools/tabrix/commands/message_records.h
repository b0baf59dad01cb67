// Reading every message of a folder for a report: opened, summed up (header,
// SHA-256, the earlier message with the same bytes) and sorted into
// messages, fragments and failures. `list` and `extract --json` share it.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_MESSAGE_RECORDS_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_MESSAGE_RECORDS_H_

#include <cstdint>
#include <string>

#include "duplicates.h"
#include "folder_file.h"
#include "folder_session.h"
#include "folder_sniff.h"
#include "json_report.h"

namespace tabrix_cli {

// The words for a message whose bytes are all zeros.
extern const char* const kAllZeros;
// The words for a message of no bytes: in an .mbx, a marker right behind
// another (message number 32512 of a folder writes one) gives such a record.
// It is neither mail nor a failure.
extern const char* const kNoBytes;
// The words for a message of no bytes because the folder file shrank.
extern const char* const kCutAway;

class RecordReader {
 public:
  // `digests`: read every message whole for its SHA-256 (what JSON reports),
  // else only as far as its first byte that is not zero.
  // `path` and `file`: the folder file as the scan found it.
  RecordReader(FolderSession& session, const std::string& path, const FolderFile& file,
               FolderKind kind, bool digests)
      : session_(session), path_(path), file_(file), kind_(kind), digests_(digests) {}

  // Opens message `index` and reads its record.
  MessageRecord Read(std::uint32_t index);

  // The record of an open message whose bytes someone else read: its
  // header summary, and `sha256` (its digest, if not empty) matched against
  // earlier ones.
  MessageRecord Describe(std::uint32_t index, CFolderMessage* message, const std::string& sha256);
  // The record of a message that OpenMessage refused with `result`.
  MessageRecord Refused(std::uint32_t index, int result);

  // Whether a message of no bytes lost them to a cut since the scan (then
  // it is a failure, not an empty record).
  bool CutAway() const { return Shrank(path_, file_); }

  std::uint32_t messages() const { return messages_; }
  std::uint32_t fragments() const { return fragments_; }
  std::uint32_t empty() const { return empty_; }
  std::uint32_t failed() const { return failed_; }
  // Counts a message that was opened but then failed (not read, not
  // written), or turned out to have no bytes.
  void CountFailure() {
    --messages_;
    ++failed_;
  }
  void CountEmpty() {
    --messages_;
    ++empty_;
  }

 private:
  FolderSession& session_;
  std::string path_;
  FolderFile file_;
  FolderKind kind_;
  bool digests_;
  Duplicates duplicates_;
  std::uint32_t messages_ = 0;
  std::uint32_t fragments_ = 0;
  std::uint32_t empty_ = 0;
  std::uint32_t failed_ = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_MESSAGE_RECORDS_H_
