// What `list` and `extract` are asked to read: one folder file named on its
// own (read as before, with --as), or a store - several folder files, or
// directories whose folder files are read, the other files named as
// holding no mail.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_STORE_RUN_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_STORE_RUN_H_

#include <string>
#include <vector>

#include "commands/commands.h"
#include "folder_sniff.h"
#include "json_report.h"
#include "progress.h"
#include "recovery/store_discovery.h"
#include "recovery/store_reader.h"

namespace tabrix_cli {

struct StorePlan {
  bool single = true;  // one folder file named on its own
  Store store;         // a store run's folders and other files
};

// Finds what the paths name. kExitOk, or (the reason said) kExitUsage when
// the command line asks for what cannot be (--as with several folders),
// kExitFolder when a path cannot be read or no folder file is found.
int PlanStore(const StoreOptions& options, Progress& progress, StorePlan* plan);

// How a store folder came out of its scan.
enum class FolderOutcome { kRead, kNoMail, kFailed };

// Judges folder `i` of a store once the reader has opened it: says on
// stderr why it cannot be read, or moves a file that gave no message and
// does not look like its kind to `others`. The folder's kind in *kind.
FolderOutcome JudgeStoreFolder(const StoreFolder& folder, const FolderOpening& opening,
                               Progress& progress, std::vector<OtherFile>* others,
                               tabrix::FolderKind* kind);

// "Inbox: " and the like, for lines about one folder of a store.
std::string FolderPrefix(const StoreFolder& folder);

// The reader's options for a run.
StoreReader::Options ReaderOptions(const StoreOptions& options, PrepareOptions prepare);

// Names the store's files that hold no mail, one line each.
void NameOtherFiles(const std::vector<OtherFile>& others, Progress& progress);

// "; 2 files hold no mail, 1 not read" for the run's summary ("" for none).
std::string OtherFilesWords(const std::vector<OtherFile>& others);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_STORE_RUN_H_
