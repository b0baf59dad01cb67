#include "output/folder_extraction.h"

#include <algorithm>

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
    if (!source.Next(&message)) {
      // A source stops early once Ctrl-C came: the run stopped all the same,
      // whichever of the two saw it first.
      if (Interrupted()) Stop("interrupted");
      break;
    }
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
    } else if (outputs_.empty()) {
      // Listed, not written (a report of what was found).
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
  // The one date of the record; an mbox line needs one even when nothing
  // is known, and the epoch says so plainly.
  const std::optional<MailDate> when =
      record.summary.date ? std::optional<MailDate>(record.summary.date->when) : std::nullopt;
  const std::optional<std::string> date = when ? MboxDate(*when) : std::nullopt;
  const Outgoing m{record.index, record, record.bytes->written(), when,
                   date.value_or("Thu Jan  1 00:00:00 1970")};
  // An output that will not take the message (--resume: its file differs)
  // fails alone; the others still get it, so that an mbox goes on in step.
  std::vector<bool> refused(outputs_.size(), false);
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    if (std::optional<std::string> why = outputs_[k]->Refuses(m)) {
      reporter_.Complain(prefix_ + "message " + std::to_string(record.index) +
                         " was not written: " + *why);
      if (!entry->failure) entry->failure = *why;
      refused[k] = true;
    }
  }
  bool kept = true;
  std::vector<bool> kept_here(outputs_.size(), false);
  std::optional<std::string> stop;
  std::size_t tried = 0;
  for (const auto& output : outputs_) {
    if (refused[tried++]) continue;
    const Put put = output->Write(m);
    if (put.result == Put::kStop) {
      stop = put.why;
      break;
    }
    if (put.result == Put::kFailed) {
      // Taken by the others, refused here alone.
      reporter_.Complain(prefix_ + "message " + std::to_string(record.index) +
                         " was not written: " + put.why);
      if (!entry->failure) entry->failure = put.why;
      refused[tried - 1] = true;
      continue;
    }
    kept_here[tried - 1] = put.result == Put::kKept;
    kept = kept && put.result == Put::kKept;
  }
  if (!stop && Interrupted()) stop = "interrupted";
  if (stop) {
    // Every output that took some of it gives it back.
    for (std::size_t k = 0; k < tried; ++k) {
      if (!refused[k]) outputs_[k]->Discard(m, &report_.left_incomplete);
    }
    Stop(*stop);
    return false;
  }
  if (entry->failure) return true;  // in the outputs that took it, but not in all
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
  // Each output by what became of the message there (--resume may keep an
  // .eml and continue the mbox with the same message).
  std::string wrote, kept_in;
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    const std::string where = outputs_[k]->FileOf(m).value_or(outputs_[k]->StepWords(m));
    std::string& words = kept_here[k] ? kept_in : wrote;
    words += (words.empty() ? "" : " and ") + where;
  }
  reporter_.Step(done, report_.found,
                 "wrote " + wrote + " (" + Count(m.bytes.size(), "byte", "bytes") + ")" +
                     (kept_in.empty() ? "" : "; kept " + kept_in + " (already complete)"));
  return true;
}

void Extraction::Stop(const std::string& reason) {
  stopped_ = reason;
  reporter_.Complain(prefix_ + "extract stopped: " + reason);
}

std::string Extraction::Summary() const {
  const Tally& t = report_.tally;
  const FoundCounts found = FoundIn(report_);
  // Written into every output asked for: a message standard output lost
  // is not written.
  const std::uint64_t written = WrittenOut();
  bool some_output_holds_all = false;
  for (const auto& output : outputs_) {
    some_output_holds_all = some_output_holds_all || output->Reached(t.written) == t.written;
  }
  std::string text = FoundWords(found.messages, found.fragments, found.empty) + ", wrote " +
                     std::to_string(some_output_holds_all ? t.written : written);
  if (written < t.written && some_output_holds_all) {
    text += " (" + std::to_string(written) + " of them reached standard output)";
  }
  if (t.resumed > 0) text += " (" + std::to_string(t.resumed) + " already complete, kept)";
  if (t.skipped > 0) {
    text += ", skipped " + Count(t.skipped, "duplicate", "duplicates") +
            " (a more complete copy was written)";
  }
  if (t.failed > 0) text += ", " + std::to_string(t.failed) + " could not be written";
  if (stopped_) {
    // Messages the run did not reach; fragments are never written anyway.
    const std::uint64_t reached = t.entries - t.fragments - t.empty;
    const std::uint64_t left = (found.messages > reached ? found.messages - reached : 0) +
                               (some_output_holds_all ? 0 : t.written - written);
    text += ", " + std::to_string(left) + " not written because the run stopped";
  }
  return text;
}

void Extraction::ReportPartialOutput() {
  const std::uint64_t written = report_.tally.written;
  // The outputs that hold every message written are named together; one
  // that lost some on the way (standard output) says how many reached it.
  std::string where, shortfall;
  for (const auto& output : outputs_) {
    const std::uint64_t reached = output->Reached(written);
    if (reached == written) {
      where += (where.empty() ? "" : " and ") + output->Holding();
    } else {
      shortfall += (shortfall.empty() ? "" : "; ") +
                   (reached == 0 ? "no complete message" : Count(reached, "complete message",
                                                                 "complete messages")) +
                   " reached " + output->Holding();
    }
  }
  // One form of words whatever the count, so that they never depend on
  // whether the signal came before or after the first message was whole.
  std::string text;
  if (!where.empty()) {
    text = Count(written, "complete message is", "complete messages are") + " left in " + where;
    if (!shortfall.empty()) text += "; " + shortfall;
  } else {
    text = WrittenOut() == 0 ? "none; " + shortfall : shortfall;
  }
  reporter_.Complain(prefix_ + "partial output: " + text);
}

std::uint64_t Extraction::WrittenOut() const {
  std::uint64_t written = report_.tally.written;
  for (const auto& output : outputs_) written = std::min(written, output->Reached(written));
  return written;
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
  // An output that has words of its own (an account) says the folder's
  // line in them; the run's own line comes where another output has none.
  bool own_words = false;
  for (const auto& output : outputs_) {
    output->Report(&report_);
    own_words = own_words || !output->Summary(report_);
  }
  if (own_words) reporter_.Note(prefix_ + Summary());
  for (const auto& output : outputs_) {
    if (std::optional<std::string> words = output->Summary(report_)) reporter_.Note(*words);
  }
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
