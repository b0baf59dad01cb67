/*
 * Takes a run through the folders of its plan one after another: the reader opens each, a
 * judgement sorts it into failed, no mail or read, and only a read one reaches the caller's visit.
 * A folder with a door has the door judge and describe it in place of the common code. The walk's
 * tallies gather in one outcome, while the report function turns the same opening and judgement
 * into the facts a report starts from.
 */
#include "run/folder_walk.h"

#include "cli/interrupt.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "run/folder_door.h"
#include "run/folder_sniff.h"

namespace tabrix_cli {

// Needs a folder judged as read: without a door, opening.file is dereferenced unchecked, and it is
// JudgeFolder that fails an opening lacking it.
RunReport FolderReport(const StoreFolder& folder, const FolderOpening& opening,
                       const Judgement& judgement, const std::string& command) {
  RunReport report;
  report.command = command;
  report.folder = folder.path;
  report.read_as = judgement.kind;
  if (opening.tree && !opening.tree->valid && judgement.kind == tabrix::FolderKind::kDbx) {
    report.no_marks = opening.tree->why;
  }
  if (folder.door) {
    folder.door->Describe(opening, &report);
    return report;
  }
  report.file_size = opening.file->size;
  report.scanned = opening.folder.summary().scanned;
  report.found = EntriesOf(opening.folder);
  // In the order of the entries: a fragment rejoined with its message is none.
  report.scan_kinds.reserve(opening.folder.size());
  // Skips the same messages as EntriesOf, so scan_kinds gets exactly `found` items: of 5 messages
  // with number 3 rejoined into 1, the kinds of 0, 1, 2 and 4.
  const tabrix::Folder& f = opening.folder;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f.rejoined_into(i) == tabrix::Message::kNotRejoined) {
      report.scan_kinds.push_back(static_cast<std::uint8_t>(f.kind_of(i)));
    }
  }
  return report;
}

WalkOutcome WalkFolders(const StorePlan& plan, StoreReader& reader, Reporter& reporter,
                        const std::function<bool(const FolderVisit&)>& visit) {
  WalkOutcome outcome;
  for (const StoreOther& other : plan.store.others)
    outcome.others.push_back({other.path, other.why});
  const std::vector<StoreFolder>& folders = plan.store.folders;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const StoreFolder& folder = folders[i];
    const FolderOpening opening = reader.Open(i);
    // Comes before reached is raised, so a folder whose scan was interrupted counts as not
    // reached: stopped at the third, reached stays 2.
    if (Interrupted()) {
      reporter.Clear();
      if (!plan.single) {
        // The summary then says how many folders the run did not reach.
        reporter.Complain("interrupted while scanning " + Printable(folder.path) +
                          "; nothing of it was written");
        break;
      }
      reporter.Complain("interrupted while scanning " + Printable(folder.path) +
                        "; nothing was written");
      EndByInterrupt();
    }
    outcome.reached = i + 1;
    if (plan.single && opening.status.ok() && opening.file && !folder.door) {
      reporter.ScanDone(EntriesOf(opening.folder));
    }
    const Judgement judgement = folder.door ? folder.door->Judge(opening)
                                            : JudgeFolder(folder.path, reader.kind(), opening);
    // In a store a failure is counted and the walk goes on; for a single folder it is also a
    // refusal.
    if (judgement.verdict == Verdict::kFailed) {
      reporter.Complain(judgement.why);
      ++outcome.failed;
      outcome.refused = plan.single;
      continue;
    }
    if (judgement.verdict == Verdict::kNoMail) {
      if (plan.single) {
        reporter.Complain(judgement.why);
        outcome.refused = true;
        continue;
      }
      outcome.others.push_back(
          {folder.path,
           "holds no mail: it gives no message, and it looks like " + judgement.looks});
      continue;
    }
    if (judgement.note) {
      reporter.Complain("note: " + *judgement.note);
    } else if (folder.by_content) {
      const std::size_t slash = folder.path.rfind('/');
      const std::size_t dot = folder.path.rfind('.');
      // The dot must lie in the last path component and not begin it: in "mail/.old" the slash is
      // at 4 and the dot at 5, not above 5, so there is no extension; in "mail/a.old" the dot is
      // at 6.
      const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
      reporter.Complain("note: " + Printable(folder.path) + " is read as " +
                        (judgement.kind == tabrix::FolderKind::kDbx ? "a" : "an") + " " +
                        KindExtension(judgement.kind) + " folder, as its content shows, though " +
                        (extension ? "its name ends in " + Printable(folder.path.substr(dot))
                                   : std::string("its name has no folder extension")));
    }
    // Counted before the visit, so the folder on which visit stops the walk is still in read. The
    // opening, judgement and messages it is handed live for this pass only and must not be kept by
    // reference.
    ++outcome.read;
    StoreSource messages(reader, i);
    if (!visit(FolderVisit{i, folder, opening, judgement, messages})) break;
  }
  return outcome;
}

}  // namespace tabrix_cli
