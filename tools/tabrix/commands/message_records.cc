#include "commands/message_records.h"

#include "message_bytes.h"
#include "message_digest.h"
#include "result_words.h"

namespace tabrix_cli {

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
  record.sha256 = sha256;
  record.duplicate_of = duplicates_.Add(index, sha256);
  ++messages_;
  return record;
}

MessageRecord RecordReader::Read(std::uint32_t index) {
  MessageHandle message;
  const int result = session_.OpenMessage(index, &message);
  if (result != tabrix::kOk) return Refused(index, result);
  DigestSink digest;
  const CopyResult copy = CopyMessage(message.get(), digest);
  MessageRecord record = Describe(index, message.get(), digest.HexDigest());
  if (copy.library_result != tabrix::kOk) {
    record.error = "it cannot be read: " + MessageFailure(copy.library_result);
    record.sha256.reset();
    CountFailure();
  } else if (digest.all_zeros()) {
    record.error = kAllZeros;
    CountFailure();
  }
  return record;
}

}  // namespace tabrix_cli
