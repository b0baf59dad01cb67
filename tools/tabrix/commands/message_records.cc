#include "commands/message_records.h"

#include "message_bytes.h"
#include "message_digest.h"
#include "result_words.h"

namespace tabrix_cli {

const char* const kNoBytes = "it has no bytes";

const char* const kCutAway =
    "the folder file is shorter now than when it was scanned: nothing of the message is left";

const char* const kAllZeros =
    "its bytes are all zeros: the folder file was cut short or overwritten where it lay";

MessageRecord RecordReader::Refused(std::uint32_t index, int result) {
  MessageRecord record;
  record.summary.index = index;
  record.error = MessageFailure(result);
  if (IsFragment(result)) {
    record.kind = "fragment";
    ++fragments_;
  } else {
    record.kind = "unopenable";
    ++failed_;
  }
  return record;
}

MessageRecord RecordReader::Describe(std::uint32_t index, CFolderMessage* message,
                                     const std::string& sha256) {
  MessageRecord record;
  record.summary = Summarise(index, message);
  record.kind = KindWord(message->fixed_block, kind_ == FolderKind::kMbx);
  record.opened = true;
  if (!sha256.empty()) {
    record.sha256 = sha256;
    record.duplicate_of = duplicates_.Add(index, sha256);
  }
  ++messages_;
  return record;
}

MessageRecord RecordReader::Read(std::uint32_t index) {
  MessageHandle message;
  const int result = session_.OpenMessage(index, &message);
  if (result != tabrix::kOk) return Refused(index, result);
  int read_result = tabrix::kOk;
  bool all_zeros = false;
  std::string sha256;
  if (digests_) {
    DigestSink digest;
    read_result = CopyMessage(message.get(), digest).library_result;
    all_zeros = digest.all_zeros();
    if (read_result == tabrix::kOk) sha256 = digest.HexDigest();
  } else {
    all_zeros = !HasNonzeroByte(message.get(), &read_result);
  }
  MessageRecord record = Describe(index, message.get(), sha256);
  if (read_result != tabrix::kOk) {
    record.error = "it cannot be read: " + MessageFailure(read_result);
    CountFailure();
  } else if (record.summary.size == 0 && CutAway()) {
    record.error = kCutAway;
    CountFailure();
  } else if (record.summary.size == 0) {
    record.kind = "empty";
    record.error = kNoBytes;
    CountEmpty();
  } else if (all_zeros) {
    record.error = kAllZeros;
    CountFailure();
  }
  return record;
}

}  // namespace tabrix_cli
