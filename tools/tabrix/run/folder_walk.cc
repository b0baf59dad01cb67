#include "run/folder_walk.h"

#include "cli/interrupt.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"

namespace tabrix_cli {

WalkOutcome WalkFolders(const StorePlan& plan, StoreReader& reader, Progress& progress,
                        const std::function<bool(const FolderVisit&)>& visit) {
  WalkOutcome outcome;
  for (const StoreOther& other : plan.store.others) outcome.others.push_back({other.path, other.why});
  const std::vector<StoreFolder>& folders = plan.store.folders;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const StoreFolder& folder = folders[i];
    const FolderOpening opening = reader.Open(i);
    if (Interrupted()) {
      if (!plan.single) break;
      progress.Clear();
      Complain(progress,
               "interrupted while scanning " + Printable(folder.path) + "; nothing was written");
      EndByInterrupt();
    }
    outcome.reached = i + 1;
    if (plan.single && opening.status.ok() && opening.file) {
      progress.ScanDone(opening.folder.size());
    }
    const Judgement judgement = JudgeFolder(folder.path, reader.kind(), opening);
    if (judgement.verdict == Verdict::kFailed) {
      Complain(progress, judgement.why);
      ++outcome.failed;
      outcome.refused = plan.single;
      continue;
    }
    if (judgement.verdict == Verdict::kNoMail) {
      if (plan.single) {
        Complain(progress, judgement.why);
        outcome.refused = true;
        continue;
      }
      outcome.others.push_back(
          {folder.path, "holds no mail: it gives no message, and it looks like " + judgement.looks});
      continue;
    }
    if (judgement.note) Complain(progress, "note: " + *judgement.note);
    ++outcome.read;
    StoreSource messages(reader, i);
    if (!visit(FolderVisit{i, folder, opening, judgement, messages})) break;
  }
  return outcome;
}

}  // namespace tabrix_cli
