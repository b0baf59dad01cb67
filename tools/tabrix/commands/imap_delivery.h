// `extract PATH... --imap URL`: the run's folders (found, opened, judged and
// read into records as for files: rejoined, repaired, the recovery field on
// top, the tree's marks, the one date) appended to an IMAP account through
// the delivery library (tools/imap), folder by folder.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_IMAP_DELIVERY_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_IMAP_DELIVERY_H_

#include "cli/progress.h"
#include "output/run_outputs.h"
#include "run/store_plan.h"

namespace tabrix_cli {

// The tool's exit code: 0 all delivered (or there already), 1 some could
// not be (each named), 2 a bad account address, 3 nothing could be done
// (no folder could be read, no connection, the login refused); the process
// ends by the signal when stopped.
int DeliverToImap(const ReadRequest& read, const OutputRequest& request, Progress& progress);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_IMAP_DELIVERY_H_
