#include "output/folder_extraction.h"

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "mail/mail_date.h"
#include "output/file_names.h"
#include "output/output_dir.h"
#include "output/run_words.h"

namespace tabrix_cli {

void Extraction::Run(MessageSource& source, RecordPrinter* printer, bool keep_entries) {
  printer_ = printer;
  keep_entries_ = keep_entries;
  ReadMessage message;
  while (!stopped_) {
    if (Interrupted()) {
      Stop("interrupted");
      break;
    }
    if (!source.Next(&message)) break;
    const MessageRecord& record = message.record;
    ReportEntry entry = EntryOf(record, duplicates_, label_);
    const std::string which = prefix_ + "message " + std::to_string(record.index);
    entry.written = false;
    if (record.state == RecordState::kUnopenable) {
      reporter_.Complain(which + " cannot be opened: " + record.error.value_or(""));
    } else if (record.state != RecordState::kMail && record.state != RecordState::kFragment &&
               record.state != RecordState::kEmpty) {
      reporter_.Complain(which + " was not written: " + *record.error);
    } else if (record.state != RecordState::kMail) {
      // A fragment or a record of no bytes: neither mail nor a failure.
    } else if (const CopyRef* kept =
                   dedupe_ ? dedupe_->KeptInstead(label_, record.index) : nullptr) {
      entry.kept_copy = *kept;
    } else if (!WriteOne(record, &entry)) {
      break;
    }
    Settle(std::move(entry));
  }
}

void Extraction::Settle(ReportEntry entry) {
  report_.tally.Count(entry);
  if (printer_ != nullptr) printer_->Entry(entry);
  if (keep_entries_) kept_.push_back(std::move(entry));
}

bool Extraction::WriteOne(const MessageRecord& record, ReportEntry* entry) {
  const std::optional<std::string> date =
      MboxDate(MailDate{record.file_time.value_or(folder_time_), 0});
  const Outgoing m{record.index, record, record.bytes->written(),
                   date.value_or("Thu Jan  1 00:00:00 1970")};
  for (const auto& output : outputs_) {
    if (std::optional<std::string> why = output->Refuses(m)) {
      reporter_.Complain(prefix_ + "message " + std::to_string(record.index) +
                         " was not written: " + *why);
      entry->failure = *why;
      return true;
    }
  }
  bool kept = true;
  std::optional<std::string> stop;
  std::size_t tried = 0;
  for (const auto& output : outputs_) {
    ++tried;
    const Put put = output->Write(m);
    if (put.result == Put::kStop) {
      stop = put.why;
      break;
    }
    kept = kept && put.result == Put::kKept;
  }
  if (!stop && Interrupted()) stop = "interrupted";
  if (stop) {
    // Every output that took some of it gives it back.
    for (std::size_t k = 0; k < tried; ++k) outputs_[k]->Discard(m, &report_.left_incomplete);
    Stop(*stop);
    return false;
  }
  entry->written = true;
  entry->resumed = kept;
  std::optional<std::string> file;
  for (const auto& output : outputs_) {
    if (!file) file = output->FileOf(m);
  }
  entry->file = file;
  const std::uint64_t done = record.index + 1;
  if (kept) {
    reporter_.Step(done, report_.found,
                   "kept message " + std::to_string(record.index) + " (already complete)");
    return true;
  }
  reporter_.Step(done, report_.found,
                 "wrote " + file.value_or(outputs_.front()->StepWords(m)) + " (" +
                     Count(m.bytes.size(), "byte", "bytes") + ")");
  return true;
}

void Extraction::Stop(const std::string& reason) {
  stopped_ = reason;
  reporter_.Complain(prefix_ + "extract stopped: " + reason);
}

std::string Extraction::Summary() const {
  const Tally& t = report_.tally;
  std::string text = FoundWords(report_.found - t.fragments - t.empty, t.fragments, t.empty) +
                     ", wrote " + std::to_string(t.written);
  if (t.resumed > 0) text += " (" + std::to_string(t.resumed) + " already complete, kept)";
  if (t.skipped > 0) {
    text += ", skipped " + Count(t.skipped, "duplicate", "duplicates") +
            " (a more complete copy was written)";
  }
  if (t.failed > 0) text += ", " + std::to_string(t.failed) + " could not be written";
  if (stopped_) {
    text +=
        ", " + std::to_string(report_.found - t.entries) + " not written because the run stopped";
  }
  return text;
}

void Extraction::ReportPartialOutput() {
  if (report_.tally.written == 0) {
    reporter_.Complain(prefix_ + "partial output: none; no complete message was written");
    return;
  }
  std::string where;
  for (const auto& output : outputs_) {
    where += (where.empty() ? "" : " and ") + output->Holding();
  }
  reporter_.Complain(prefix_ + "partial output: " +
                     Count(report_.tally.written, "complete message is", "complete messages are") +
                     " left in " + where);
}

int Extraction::Finish() {
  bool complete = true;
  for (const auto& output : outputs_) {
    const Finished finished = output->Finish(stopped_.has_value(), &report_.left_incomplete);
    if (finished.stop && !stopped_) Stop(*finished.stop);
    complete = complete && finished.complete;
  }
  if (stopped_) ReportPartialOutput();
  reporter_.Clear();
  for (const auto& output : outputs_) {
    if (!report_.directory) report_.directory = output->ReportedDirectory();
    if (!report_.mbox) report_.mbox = output->ReportedMbox();
  }
  report_.stopped = stopped_;
  reporter_.Note(prefix_ + Summary());
  return !stopped_ && report_.tally.failed == 0 && complete ? kExitOk : kExitIncomplete;
}

std::string Joined(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

bool PrepareStoreDirectory(const std::string& path, Reporter& reporter) {
  if (path.empty()) return true;
  std::string error;
  OutputDir directory;
  if (!OutputDir::Check(path, &error) || !directory.Open(path, true, &error)) {
    reporter.Complain(error + "; nothing was written");
    return false;
  }
  return true;
}

}  // namespace tabrix_cli
