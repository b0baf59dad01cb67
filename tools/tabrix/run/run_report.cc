/*
 * Builds the entries of a run's report and adds up what became of them. EntryOf takes over a
 * record without its bytes, SettleCopy looks for its earlier copy, and Tally counts the entry once
 * its outcome is known. FoundIn joins that tally with the scan's own kinds, so a run stopped early
 * still accounts for the entries it did not reach.
 */
#include "run/run_report.h"

#include <algorithm>

namespace tabrix_cli {

std::optional<CopyRef> RunDuplicates::Add(const std::string& folder, std::uint64_t index,
                                          CopyPrint print) {
  // refs_ and index_ grow together, one element a call, so the number stored here serves for both.
  ids_[{folder, index}] = refs_.size();
  refs_.push_back(
      CopyRef{folder.empty() ? std::nullopt : std::optional<std::string>(folder), index});
  const std::optional<std::size_t> first = index_.Add(std::move(print));
  if (!first) return std::nullopt;
  return refs_[*first];
}

CopyRef RunDuplicates::Keeper(const std::string& folder, std::uint64_t index) const {
  return refs_[index_.Keeper(ids_.at({folder, index}))];
}

ReportEntry EntryOf(const MessageRecord& record, RunDuplicates* duplicates,
                    const std::string& folder) {
  // The record is copied so that the moving overload strips the copy and the caller's record keeps
  // its bytes.
  return EntryOf(MessageRecord(record), duplicates, folder);
}

ReportEntry EntryOf(MessageRecord&& record, RunDuplicates* duplicates, const std::string& folder) {
  ReportEntry entry;
  entry.record = std::move(record);
  entry.record.bytes.reset();
  if (duplicates != nullptr) SettleCopy(&entry, duplicates, folder);
  return entry;
}

// Call it once for an entry and in the run's order: a copy is looked for among the prints added
// before, and the entry's own print is gone afterwards.
void SettleCopy(ReportEntry* entry, RunDuplicates* duplicates, const std::string& folder) {
  const MessageRecord& record = entry->record;
  if (record.state == RecordState::kMail && record.digested()) {
    entry->duplicate_of = duplicates->Add(folder, record.index, record.print);
  }
  // The print has done its work; a report does not keep it.
  entry->record.print = CopyPrint();
}

// The counts overlap, each condition adding 0 or 1: a mail entry that was written raises both mail
// and written. With a failure set it counts as failed and no longer as mail.
void Tally::Count(const ReportEntry& entry) {
  ++entries;
  const RecordState state = entry.record.state;
  opened += entry.record.opened();
  fragments += state == RecordState::kFragment;
  empty += state == RecordState::kEmpty;
  mail += entry.mail();
  failed += IsFailure(state) || entry.failure.has_value();
  written += entry.written.value_or(false);
  resumed += entry.resumed;
  skipped += entry.kept_copy.has_value();
}

Tally& Tally::operator+=(const Tally& other) {
  entries += other.entries;
  opened += other.opened;
  fragments += other.fragments;
  empty += other.empty;
  mail += other.mail;
  failed += other.failed;
  written += other.written;
  resumed += other.resumed;
  skipped += other.skipped;
  return *this;
}

FoundCounts& FoundCounts::operator+=(const FoundCounts& other) {
  messages += other.messages;
  fragments += other.fragments;
  empty += other.empty;
  return *this;
}

FoundCounts FoundIn(const RunReport& report) {
  FoundCounts found;
  found.fragments = report.tally.fragments;
  found.empty = report.tally.empty;
  // Entries are settled in index order: the unsettled ones are the last.
  for (std::size_t i = report.tally.entries; i < report.scan_kinds.size(); ++i) {
    // The tally has counted the entries before this index by their settled state, so the scan's
    // kind is used for the rest alone and no entry counts twice.
    const auto kind = static_cast<tabrix::MessageKind>(report.scan_kinds[i]);
    found.fragments += kind == tabrix::MessageKind::kFragment;
    found.empty += kind == tabrix::MessageKind::kEmpty;
  }
  // With found 10 and 6 entries settled, 1 of them a fragment and 1 empty, and one fragment among
  // the last 4, fragments is 2, empty 1 and messages 10 - 2 - 1 = 7. The larger count is taken so
  // that the subtraction covers the settled entries even when found is lower.
  const std::uint64_t entries = std::max<std::uint64_t>(report.found, report.tally.entries);
  found.messages = entries - found.fragments - found.empty;
  return found;
}

}  // namespace tabrix_cli
