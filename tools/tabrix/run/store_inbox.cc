/*
 * Scores each folder in one pass over the caller's vector and flags the highest scorer in place,
 * clearing flags left from before.
 */
#include "run/store_inbox.h"

#include "mailnames/inbox_names.h"
#include "mailnames/recorded_name.h"

namespace tabrix_cli {

void MarkInbox(std::vector<StoreFolder>* folders) {
  StoreFolder* best = nullptr;
  int best_score = 0;
  for (StoreFolder& folder : *folders) {
    folder.inbox = false;
    if (folder.levels.size() != 1) continue;
    const std::optional<std::string> recorded = tabrix_mailnames::RecordedFolderName(folder.path);
    const int score = (recorded && tabrix_mailnames::IsInboxName(*recorded) ? 2 : 0) +
                      (tabrix_mailnames::IsInboxName(folder.levels.front()) ? 1 : 0);
    // Strictly greater, so a tie keeps the earlier folder and a score of 0 flags none.
    if (score > best_score) best = &folder, best_score = score;
  }
  if (best != nullptr) best->inbox = true;
}

}  // namespace tabrix_cli
