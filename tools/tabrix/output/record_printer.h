// The printers of a run's records: the text table of `list` and the JSON
// document of `list --json` and `extract --json` take the same entries in
// the same order, folder by folder.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_RECORD_PRINTER_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_RECORD_PRINTER_H_

#include <cstdint>
#include <vector>

#include "run/run_report.h"

namespace tabrix_cli {

// What a run says at its end, beyond its folders.
struct RunEnd {
  bool single = true;  // one folder named on its own: its own document
  std::vector<OtherFile> others;
  std::uint64_t skipped_duplicates = 0;
  bool writing = false;  // the run wrote messages (its counts say so)
};

class RecordPrinter {
 public:
  virtual ~RecordPrinter() = default;
  // A folder's entries follow: `count` of them at the most.
  virtual void BeginFolder(const RunReport& folder, bool single, std::uint64_t count) = 0;
  virtual void Entry(const ReportEntry& entry) = 0;
  // The folder is done: its report as it ended (tally, outputs, stop).
  virtual void EndFolder(const RunReport& folder) = 0;
  virtual void End(const RunEnd& end) = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_RECORD_PRINTER_H_
