// What `list` and `extract` are asked to read: one folder file named on its
// own (read as before, with --as), or a store - several folder files, or
// directories whose folder files are read, the other files named as
// holding no mail.
#ifndef TABRIX_TOOLS_TABRIX_RUN_STORE_PLAN_H_
#define TABRIX_TOOLS_TABRIX_RUN_STORE_PLAN_H_

#include <string>
#include <vector>

#include "cli/reporter.h"
#include "run/folder_sniff.h"
#include "run/run_report.h"
#include "run/store_discovery.h"
#include "run/store_reader.h"

namespace tabrix_cli {

// What `list` and `extract` are asked to read: folder files and
// directories of a store.
struct ReadRequest {
  std::vector<std::string> paths;
  std::string as;          // --as: "dbx", "mbx", or empty (by the file's name)
  bool recursive = false;  // directories' sub-directories too
  unsigned jobs = 1;       // -j: folders read at once
  bool no_rejoin = false;  // --no-rejoin: each chain on its own
};

struct StorePlan {
  // One folder file named on its own: a store of one, whose outputs and
  // report take the single folder's form.
  bool single = true;
  Store store;  // the folders to read and the other files
};

// Finds what the paths name. kExitOk, or (the reason said) kExitUsage when
// the command line asks for what cannot be (--as with several folders),
// kExitFolder when a path cannot be read or no folder file is found (a
// single path that is no regular file or block device among them).
int PlanStore(const ReadRequest& request, Reporter& reporter, StorePlan* plan);

// The reader's options for a run.
StoreReader::Options ReaderOptions(const ReadRequest& request, RecordOptions record);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_STORE_PLAN_H_
