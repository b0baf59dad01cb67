/*
 * Turns the messages of an open folder into records for a report, and finds those whose bytes came
 * up before. SessionSource opens and prepares messages in index order; RecordReader::Take then
 * sorts each result into refused, failed, empty or readable, and keeps the counts. Only a readable
 * message with a digest goes on to RunDuplicates, which remembers where each one was seen.
 */
#include "commands/message_records.h"

#include <algorithm>

#include "recovery/damage_marks.h"
#include "result_words.h"

namespace tabrix_cli {

const char* const kNoBytes = "it has no bytes";

const char* const kCutAway =
    "the folder file is shorter now than when it was scanned: nothing of the message is left";

const char* const kAllZeros =
    "its bytes are all zeros: the folder file was cut short or overwritten where it lay";

// Returns true for a message that would not open as well, with the reason in open_result; false
// means only that the indexes have run out. `prepared` is filled in only after a successful open.
bool SessionSource::Next(ReadMessage* out) {
  if (next_ >= count_) return false;
  *out = ReadMessage();
  out->index = next_++;
  MessageHandle message;
  out->open_result = session_.OpenMessage(out->index, &message);
  if (out->open_result == tabrix::kOk) {
    out->prepared = PrepareMessage(out->index, message.get(), options_);
  }
  return true;
}

// Returns the earlier message this one copies, or nothing for a first sighting.
std::optional<CopyRef> RunDuplicates::Add(const std::string& folder, std::uint32_t index,
                                          CopyPrint print) {
  // The position is taken before the push, so ids_, refs_ and index_ number messages alike: the
  // third message added is 2 in each. Every call must add to all three, or later lookups name the
  // wrong message.
  ids_[{folder, index}] = refs_.size();
  refs_.push_back(
      CopyRef{folder.empty() ? std::nullopt : std::optional<std::string>(folder), index});
  const std::optional<std::size_t> first = index_.Add(std::move(print));
  if (!first) return std::nullopt;
  return refs_[*first];
}

// The pair must have gone through Add before, since `at` throws for an unknown key.
CopyRef RunDuplicates::Keeper(const std::string& folder, std::uint32_t index) const {
  return refs_[index_.Keeper(ids_.at({folder, index}))];
}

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

MessageRecord RecordReader::Take(const ReadMessage& message) {
  if (message.open_result != tabrix::kOk) return Refused(message.index, message.open_result);
  const PreparedMessage& p = message.prepared;
  MessageRecord record;
  record.summary = p.summary;
  record.summary.index = message.index;
  record.summary.fixed_block = p.fixed_block;
  // The repaired header of a deleted message names its Message-ID where
  // the MIME library, given the bytes as recovered, may not find it.
  if (p.message_id) record.summary.message_id = p.message_id;
  record.kind = KindWord(p.fixed_block, kind_ == FolderKind::kMbx);
  record.opened = true;
  // Counted before the checks below, because CountFailure takes the message off this count again.
  ++messages_;
  if (!p.read()) {
    record.error = "it cannot be read: " + MessageFailure(p.read_result);
    CountFailure();
    return record;
  }
  // Must precede the plain empty test, which would otherwise report a message lost to a shrunken
  // file as merely empty.
  if (p.raw.empty() && cut_file_ && Shrank(cut_path_, *cut_file_)) {
    record.error = kCutAway;
    CountFailure();
    return record;
  }
  if (p.raw.empty()) {
    record.kind = "empty";
    record.error = kNoBytes;
    CountEmpty();
    return record;
  }
  // all_of is true for an empty range, so this test relies on the empty cases having returned
  // already.
  if (std::all_of(p.raw.begin(), p.raw.end(), [](char c) { return c == '\0'; })) {
    record.error = kAllZeros;
    CountFailure();
    return record;
  }
  record.damage = p.marks;
  record.changes = p.changes;
  // Digested only where a report or --dedupe needs it.
  if (!p.sha256.empty()) {
    record.sha256 = p.sha256;
    if (duplicates_ != nullptr) {
      record.duplicate_of = duplicates_->Add(folder_, message.index, p.print);
    }
  }
  return record;
}

}  // namespace tabrix_cli
