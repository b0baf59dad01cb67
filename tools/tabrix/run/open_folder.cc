/*
 * Opens a folder file and turns the outcome into a verdict with the words for it. Opening keeps a
 * refused path, a library failure and an open folder apart in one FolderOpening; judging reads
 * that and, where the library found no folder or a kind was asked for, sniffs the file for what it
 * looks like. Callers must heed the verdict before the kind, which is not set when the opening
 * failed.
 */
#include "run/open_folder.h"

#include "cli/terminal_text.h"
#include "host/library_folder.h"
#include "host/library_words.h"
#include "mail/ascii_text.h"

namespace tabrix_cli {
namespace {

// "; --as mbx reads it as one" when the file looks like a folder of a kind.
std::string Offer(Looks looks) {
  if (looks == Looks::kDbx) return "; --as dbx reads it as one";
  if (looks == Looks::kMbx) return "; --as mbx reads it as one";
  return "";
}

// The article follows the sound of the extension's first letter: "a" for dbx, "an" for mbx.
std::string ReadAs(tabrix::FolderKind kind) {
  return std::string(kind == tabrix::FolderKind::kDbx ? "a" : "an") + " " + KindExtension(kind) +
         " folder";
}

}  // namespace

tabrix::FolderKind KindAsked(const std::string& as) {
  if (as == "dbx") return tabrix::FolderKind::kDbx;
  if (as == "mbx") return tabrix::FolderKind::kMbx;
  return tabrix::FolderKind::kAuto;
}

tabrix::FolderKind KindByName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "old.dbx/Inbox" gives kAuto, while
  // "old/Inbox.DBX" is lowered and gives kDbx.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return tabrix::FolderKind::kAuto;
  }
  const std::string extension = AsciiLowered(path.substr(dot));
  if (extension == ".dbx") return tabrix::FolderKind::kDbx;
  if (extension == ".mbx") return tabrix::FolderKind::kMbx;
  return tabrix::FolderKind::kAuto;
}

FolderOpening OpenFolder(const std::string& path, tabrix::FolderKind asked, bool rejoin,
                         const std::function<void(int)>& progress) {
  FolderOpening opening;
  opening.file = LookAtPath(path, &opening.refused);
  // The library is not called for a refused path. The status is set all the same, so status.ok()
  // alone tells whether folder was filled.
  if (!opening.file) {
    opening.status = tabrix::Status(tabrix::ErrorCode::kCannotOpen, opening.refused);
    return opening;
  }
  tabrix::Result<tabrix::Folder> opened = OpenLibraryFolder(path, asked, rejoin, progress);
  opening.status = opened.status();
  if (opened.ok()) opening.folder = *opened;
  return opening;
}

std::uint64_t EntriesOf(const tabrix::Folder& folder) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    // The comparison adds 1 or 0, so a rejoined tail and its message count once: 5 messages with
    // one such tail give 4.
    n += folder.rejoined_into(i) == tabrix::Message::kNotRejoined;
  }
  return n;
}

Judgement JudgeFolder(const std::string& path, tabrix::FolderKind asked,
                      const FolderOpening& opening) {
  Judgement judgement;
  const std::string shown = Printable(path);
  if (!opening.file) {
    judgement.verdict = Verdict::kFailed;
    judgement.why = "cannot open folder " + shown + ": " + opening.refused;
    return judgement;
  }
  // Tested ahead of the general failure below, which would catch it too: with this verdict a walk
  // through a store lists the file among the others and does not count it as failed.
  if (opening.status.code() == tabrix::ErrorCode::kNotAFolder) {
    // The library found no message of either kind: say what the file is.
    const Looks looks = SniffFile(path);
    judgement.verdict = Verdict::kNoMail;
    judgement.looks = LooksWords(looks) + Offer(looks);
    judgement.why = "cannot open folder " + shown +
                    ": it is no .dbx or .mbx folder (it holds no block chain and no record), and it "
                    "looks like " +
                    judgement.looks;
    return judgement;
  }
  if (!opening.status.ok()) {
    judgement.verdict = Verdict::kFailed;
    judgement.why = "cannot open folder " + shown + ": " + FolderOpenFailure(path, opening.status);
    return judgement;
  }
  judgement.kind = opening.folder.kind();
  if (asked != tabrix::FolderKind::kAuto) {
    // Read as --as says: a file that does not look like that kind is named
    // for what it looks like.
    const Looks looks = SniffFile(path);
    if (!IsKind(looks, asked)) {
      // No message and the wrong look make it no mail. With messages the reading stands, and a
      // note is added only when the file looks like the other kind; a look of neither kind passes
      // without one.
      if (opening.folder.size() == 0) {
        judgement.verdict = Verdict::kNoMail;
        judgement.looks = LooksWords(looks) + Offer(looks);
        judgement.why = "read as " + ReadAs(asked) + ", " + shown +
                        " gives no message, and this looks like " + judgement.looks;
      } else if (looks == Looks::kDbx || looks == Looks::kMbx) {
        judgement.note = shown + " is read as " + ReadAs(asked) + ", but this looks like " +
                         LooksWords(looks) + Offer(looks);
      }
    }
    return judgement;
  }
  // Reached only when no kind was asked for, so --as is never set against the name. A name without
  // a known extension gives kAuto and no note.
  const tabrix::FolderKind named = KindByName(path);
  if (named != tabrix::FolderKind::kAuto && named != judgement.kind) {
    judgement.note = shown + " is read as " + ReadAs(judgement.kind) + ", as its content shows, " +
                     "though its name ends in " + KindExtension(named);
  }
  return judgement;
}

}  // namespace tabrix_cli
