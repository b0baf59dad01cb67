// The one way a run goes through its folders, a single folder as a store
// of one: each opened and scanned by the reader's workers, judged
// (open_folder.h), and, when it is a folder, handed to the caller with its
// messages in index order.
#ifndef TABRIX_TOOLS_TABRIX_RUN_FOLDER_WALK_H_
#define TABRIX_TOOLS_TABRIX_RUN_FOLDER_WALK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/reporter.h"
#include "run/open_folder.h"
#include "run/run_report.h"
#include "run/store_plan.h"
#include "run/store_reader.h"

namespace tabrix_cli {

// A folder that is read, as the caller gets it.
struct FolderVisit {
  std::size_t i = 0;  // in the plan's folders
  const StoreFolder& folder;
  const FolderOpening& opening;
  const Judgement& judgement;
  MessageSource& messages;
};

// The report of a folder that is read, before its first entry.
RunReport FolderReport(const StoreFolder& folder, const FolderOpening& opening,
                       const Judgement& judgement, const std::string& command);

struct WalkOutcome {
  std::uint64_t read = 0;    // folders read
  std::uint64_t failed = 0;  // folders that could not be opened
  // The plan's files that hold no mail, and the folders found to hold none.
  std::vector<OtherFile> others;
  std::size_t reached = 0;  // folders reached before the run stopped
  // A single folder that is no folder or could not be opened: said, and
  // the run ends with kExitFolder.
  bool refused = false;
};

// Walks the plan's folders in order. `visit` returns false to stop the
// walk. Says on stderr why a folder cannot be read, and notes what a folder
// read as another kind than its name gives; a single folder's scan ends with
// "scan finished", and Ctrl-C during it ends the process (nothing has been
// written by then).
WalkOutcome WalkFolders(const StorePlan& plan, StoreReader& reader, Reporter& reporter,
                        const std::function<bool(const FolderVisit&)>& visit);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_FOLDER_WALK_H_
