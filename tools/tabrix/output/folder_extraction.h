// One folder's messages written into the outputs asked for (.eml files, an
// mbox, a Maildir): checked before the scan, opened after it, each message
// into every output or taken back from all, the folder's summary at the
// end. `extract` writes each folder of a store through one, and so does
// `image` each folder it finds on a disk.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_FOLDER_EXTRACTION_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_FOLDER_EXTRACTION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/reporter.h"
#include "cli/std_out.h"
#include "output/file_names.h"
#include "output/message_output.h"
#include "output/outputs.h"
#include "output/record_printer.h"
#include "run/run_report.h"
#include "run/store_reader.h"

namespace tabrix_cli {

// Which messages --dedupe leaves out: each copy its group does not keep.
class DedupePlan {
 public:
  void Learn(const RunDuplicates& duplicates, const std::string& label, std::uint64_t index) {
    const CopyRef keeper = duplicates.Keeper(label, index);
    if (keeper.folder.value_or("") != label || keeper.index != index) {
      skipped_[{label, index}] = keeper;
    }
  }
  const CopyRef* KeptInstead(const std::string& label, std::uint64_t index) const {
    const auto it = skipped_.find({label, index});
    return it == skipped_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::pair<std::string, std::uint64_t>, CopyRef> skipped_;
};

// One folder's messages into its outputs.
class Extraction {
 public:
  // `label`: the folder in copy references (empty in a single-folder run);
  // `prefix`: "NAME: " before lines about this folder of a store.
  // `later`: the folder is written on a worker thread; what it says is
  // kept for TellLater, its entries for TakeEntries.
  Extraction(const OutputTargets& targets, std::string label, std::string prefix, StdOut& out,
             Reporter& reporter, bool later)
      : label_(std::move(label)),
        prefix_(std::move(prefix)),
        later_(later ? std::make_unique<LaterReporter>() : nullptr),
        reporter_(later_ ? *later_ : reporter),
        outputs_(MakeOutputs(targets, out, reporter_)) {}

  // Written on a worker: tells `to` what the folder said, in order.
  void TellLater(Reporter& to) {
    if (later_) later_->TellTo(to);
  }
  // Written on a worker: its settled entries, their copies not yet looked
  // for (duplicate_of is the run's, found in its order).
  std::vector<ReportEntry> TakeEntries() { return std::move(kept_); }
  bool opened() const { return opened_; }

  // Before the scan: the outputs can be made and nothing they need is
  // taken. False, the reason said, when not.
  bool CheckOutputs() {
    // From the last: a Maildir's refusal of --resume, then the mbox, then
    // the directory, as they have always been told.
    for (auto it = outputs_.rbegin(); it != outputs_.rend(); ++it) {
      if (!(*it)->Check()) return false;
    }
    return true;
  }
  // After the scan: makes them. False (nothing written) when one cannot be.
  bool OpenOutputs(RunReport report, RunDuplicates* duplicates, const DedupePlan* dedupe) {
    report_ = std::move(report);
    duplicates_ = duplicates;
    dedupe_ = dedupe;
    const int index_width = IndexWidth(report_.found, 5);
    for (auto it = outputs_.rbegin(); it != outputs_.rend(); ++it) {
      if (!(*it)->Open(report_.found, index_width)) return false;
    }
    opened_ = true;
    return true;
  }
  // Every message of the folder; each settled entry goes to `printer`, or
  // with `keep_entries` is kept for TakeEntries.
  void Run(MessageSource& source, RecordPrinter* printer, bool keep_entries = false);
  // Closes the outputs and says the folder's summary: kExitOk when every
  // message was written.
  int Finish();

  bool stopped() const { return stopped_.has_value(); }
  const RunReport& report() const { return report_; }

 private:
  // False when the run must stop.
  bool WriteOne(const MessageRecord& record, ReportEntry* entry);
  void Settle(ReportEntry entry);
  void Stop(const std::string& reason);
  std::string Summary() const;
  void ReportPartialOutput();
  // Messages that every output holds.
  std::uint64_t WrittenOut() const;

  const std::string label_;
  const std::string prefix_;
  const std::unique_ptr<LaterReporter> later_;
  Reporter& reporter_;
  std::vector<std::unique_ptr<MessageOutput>> outputs_;
  RunReport report_;
  RunDuplicates* duplicates_ = nullptr;
  const DedupePlan* dedupe_ = nullptr;
  RecordPrinter* printer_ = nullptr;
  bool keep_entries_ = false;
  std::vector<ReportEntry> kept_;  // for the caller to print
  bool opened_ = false;
  std::optional<std::string> stopped_;
};

// DIRECTORY/NAME.
std::string Joined(const std::string& directory, const std::string& name);

// Makes (or opens) the directory that holds a run's per-folder outputs;
// false, the reason said, when it cannot be one. Nothing to do for "".
bool PrepareStoreDirectory(const std::string& path, Reporter& reporter);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_FOLDER_EXTRACTION_H_
