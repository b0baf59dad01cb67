// The words of a run's summary lines: what was found, the folder a line is
// about, the files of a store that hold no mail.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_RUN_WORDS_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_RUN_WORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cli/reporter.h"
#include "run/run_report.h"
#include "run/store_discovery.h"

namespace tabrix_cli {

// "found 40 messages", then " and 5 fragments (chains whose start is lost)"
// and " and 1 empty record (no bytes)" when there are any.
std::string FoundWords(std::uint64_t messages, std::uint64_t fragments, std::uint64_t empty);

// "Inbox: " and the like, for lines about one folder of a store.
std::string FolderPrefix(const StoreFolder& folder);

// Names the store's files that hold no mail, one line each.
void NameOtherFiles(const std::vector<OtherFile>& others, Reporter& reporter);

// "; 2 files hold no mail, 1 not read" for the run's summary ("" for none).
std::string OtherFilesWords(const std::vector<OtherFile>& others);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_RUN_WORDS_H_
