// A run's folders written into their outputs, whatever way in found them
// (folder files, a store, a disk image): each folder read by the store
// reader into its records, written through one Extraction into every
// output asked for (.eml files, an mbox, a Maildir, an account), the JSON
// document printed as it goes, the run's summary said. `extract` and
// `image` both end here.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_STORE_RUN_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_STORE_RUN_H_

#include <functional>
#include <memory>
#include <string>

#include "cli/progress.h"
#include "cli/std_out.h"
#include "output/imap_output.h"
#include "output/json_printer.h"
#include "output/record_printer.h"
#include "output/run_outputs.h"
#include "run/store_plan.h"

namespace tabrix_cli {

struct StoreRun {
  const StorePlan* plan = nullptr;
  ReadRequest read;       // --as, -j, --no-rejoin
  OutputRequest request;  // the outputs; none: the folders are listed (--json)
  std::shared_ptr<ImapAccount> account;  // --imap, logged in already
  const JsonExtras* extras = nullptr;    // what a way in adds to the document
  // More printers of the same entries, with or without the document (an
  // image's DFXML and body file), and what their records must hold.
  RecordPrinter* reports = nullptr;
  std::function<RecordOptions(RecordOptions)> report_options;
  std::string command = "extract";       // in words and the error document
  // One folder's outputs (the run's own for a single folder).
  std::function<OutputTargets(const StoreFolder&)> targets;
};

// The tool's exit code; the reasons said on `progress`.
int RunStore(const StoreRun& run, StdOut& out, Progress& progress);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_STORE_RUN_H_
