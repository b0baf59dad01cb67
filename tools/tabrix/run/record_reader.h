// Every message of a folder for a report: read once (message_record.h),
// summed up (header, SHA-256, damage, the changes a
// deleted message got, the earlier copy it repeats) and sorted into
// messages, fragments and failures. `list` and `extract` share it.
#ifndef TABRIX_TOOLS_TABRIX_RUN_RECORD_READER_H_
#define TABRIX_TOOLS_TABRIX_RUN_RECORD_READER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "repair/duplicates.h"
#include "run/folder_sniff.h"
#include "run/path_facts.h"
#include "run/run_report.h"
#include "run/store_reader.h"

namespace tabrix_cli {

// The words for a message whose bytes are all zeros.
extern const char* const kAllZeros;
// The words for a message of no bytes: in an .mbx, a marker right behind
// another (message number 32512 of a folder writes one) gives such a record.
// It is neither mail nor a failure.
extern const char* const kNoBytes;
// The words for a message of no bytes because the folder file shrank.
extern const char* const kCutAway;

// Where a command's messages come from, one folder at a time, in index order.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // The next message; false after the last.
  virtual bool Next(ReadMessage* out) = 0;
};

// The messages of folder `folder` of a store being read.
class StoreSource final : public MessageSource {
 public:
  StoreSource(StoreReader& reader, std::size_t folder) : reader_(reader), folder_(folder) {}
  bool Next(ReadMessage* out) override { return reader_.Next(folder_, out); }

 private:
  StoreReader& reader_;
  std::size_t folder_;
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

class RecordReader {
 public:
  // `folder`: the folder's name in copy references (empty in a
  // single-folder run).
  RecordReader(RunDuplicates* duplicates, std::string folder)
      : duplicates_(duplicates), folder_(std::move(folder)) {}

  // The record of a message as read: refused, unreadable, of no bytes, all
  // zeros, or described (with its copy reference when it was digested).
  MessageRecord Take(const ReadMessage& message);

  // The folder file as the scan found it: a message of no bytes is then a
  // failure when the file has been cut since, not an empty record.
  void WatchForCut(std::string path, const PathFacts& file) {
    cut_path_ = std::move(path);
    cut_file_ = file;
  }

  std::uint64_t messages() const { return messages_; }
  std::uint64_t fragments() const { return fragments_; }
  std::uint64_t empty() const { return empty_; }
  std::uint64_t failed() const { return failed_; }
  // Counts a message that was read but then not written.
  void CountFailure() {
    --messages_;
    ++failed_;
  }
  void CountEmpty() {
    --messages_;
    ++empty_;
  }

 private:
  MessageRecord Refused(const PreparedMessage& p);

  std::optional<PathFacts> cut_file_;
  std::string cut_path_;
  RunDuplicates* duplicates_;
  std::string folder_;
  std::uint64_t messages_ = 0;
  std::uint64_t fragments_ = 0;
  std::uint64_t empty_ = 0;
  std::uint64_t failed_ = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_RECORD_READER_H_
