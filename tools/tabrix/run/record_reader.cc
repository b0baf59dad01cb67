/*
 * Turns each message read from a folder into a record for the report and keeps the folder's
 * counts. Take sends an unopened message to Refused and tests the others in a fixed order:
 * unreadable, cut away, empty, all zeros. What passes them is described and, when it has a digest,
 * entered in the RunDuplicates the readers of a run can share.
 */
#include "run/record_reader.h"

#include <algorithm>

#include "host/library_words.h"
#include "repair/damage_marks.h"

namespace tabrix_cli {

const char* const kNoBytes = "it has no bytes";

const char* const kCutAway =
    "the folder file is shorter now than when it was scanned: nothing of the message is left";

const char* const kAllZeros =
    "its bytes are all zeros: the folder file was cut short or overwritten where it lay";

std::optional<CopyRef> RunDuplicates::Add(const std::string& folder, std::uint64_t index,
                                          CopyPrint print) {
  // The id is the entry's place in refs_, so it is taken before the push. Each Add gives one
  // reference and one print, which keeps refs_ in step with the numbers index_ answers with.
  ids_[{folder, index}] = refs_.size();
  refs_.push_back(
      CopyRef{folder.empty() ? std::nullopt : std::optional<std::string>(folder), index});
  const std::optional<std::size_t> first = index_.Add(std::move(print));
  if (!first) return std::nullopt;
  return refs_[*first];
}

CopyRef RunDuplicates::Keeper(const std::string& folder, std::uint64_t index) const {
  // The pair must have been added before: at() throws for one that was not.
  return refs_[index_.Keeper(ids_.at({folder, index}))];
}

MessageRecord RecordReader::Refused(const PreparedMessage& p) {
  MessageRecord record;
  record.summary.index = p.index;
  record.error = UnopenedWords(p.kind);
  if (p.kind == tabrix::MessageKind::kFragment) {
    record.kind = "fragment";
    ++fragments_;
  } else {
    record.kind = "unopenable";
    ++failed_;
  }
  return record;
}

MessageRecord RecordReader::Take(const ReadMessage& message) {
  const PreparedMessage& p = message.prepared;
  if (!p.opened()) return Refused(p);
  MessageRecord record;
  record.summary = p.summary;
  record.summary.index = message.index;
  record.summary.fixed_block = p.fixed_block;
  // The repaired header of a deleted message names its Message-ID where
  // the MIME library, given the bytes as recovered, may not find it.
  if (p.message_id) record.summary.message_id = p.message_id;
  record.kind = tabrix::KindName(p.kind);
  record.opened = true;
  // Counted as a message before the tests below, because CountFailure and CountEmpty move it by
  // taking one off messages_. Refused messages return earlier and are never in that count.
  ++messages_;
  if (!p.read()) {
    record.error = "it cannot be read: " + ReadFailure(p.read_status);
    CountFailure();
    return record;
  }
  // all_of is true of an empty range too, so a message of no bytes has to be told apart below.
  const bool all_zeros = std::all_of(p.raw.begin(), p.raw.end(), [](char c) { return c == '\0'; });
  // Asked ahead of the plain all-zeros answer, so that the more exact reason is given; the file is
  // looked at again for such messages alone.
  if (all_zeros && !p.raw.empty() && cut_file_ && NothingLeft(cut_path_, p.message.segments())) {
    record.error = kCutAway;
    CountFailure();
    return record;
  }
  if (p.raw.empty()) {
    record.kind = tabrix::KindName(tabrix::MessageKind::kEmpty);
    record.error = kNoBytes;
    CountEmpty();
    return record;
  }
  if (all_zeros) {
    record.error = kAllZeros;
    CountFailure();
    return record;
  }
  record.damage = p.marks;
  record.segments = p.segments;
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
