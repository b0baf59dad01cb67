// Opening a folder and judging what came of it, the one way every command
// takes: the library opens and scans the file as the kind --as forces, or
// as the kind it judges by the file's magic or by what its scans find; a
// file that gives no message is called what it looks like.
#ifndef TABRIX_TOOLS_TABRIX_RUN_OPEN_FOLDER_H_
#define TABRIX_TOOLS_TABRIX_RUN_OPEN_FOLDER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run/folder_sniff.h"
#include "run/path_facts.h"
#include "run/tree_marks.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

// The kind --as names ("dbx", "mbx"); kAuto for none.
tabrix::FolderKind KindAsked(const std::string& as);
// The kind a folder file's name gives (".dbx", ".mbx"); kAuto for neither.
tabrix::FolderKind KindByName(const std::string& path);

// What came of opening a folder.
struct FolderOpening {
  // What the path names; nullopt, the reason in `refused`, when it is no
  // regular file or block device (it is then not opened).
  std::optional<PathFacts> file;
  std::string refused;
  tabrix::Status status;  // the library's for opening and scanning it
  tabrix::Folder folder;  // when it opened
  // The marks its message tree gives, read once (null before it is read).
  std::shared_ptr<const TreeMarks> tree;
};

// Looks at what `path` names, then opens and scans it as `asked` (kAuto:
// the library judges), a cut chain rejoined with its tail when `rejoin`.
// `progress` hears the scan's percentage; Ctrl-C stops the scan.
FolderOpening OpenFolder(const std::string& path, tabrix::FolderKind asked, bool rejoin,
                         const std::function<void(int)>& progress);

// The entries a run sees in an opened folder: every message and fragment
// but the fragments a message took as its tail (OpenOptions::rejoin).
std::uint64_t EntriesOf(const tabrix::Folder& folder);

enum class Verdict {
  kRead,    // a folder: read its messages
  kNoMail,  // no folder: it gives no message and does not look like one
  kFailed,  // it could not be opened or scanned
};

struct Judgement {
  Verdict verdict = Verdict::kRead;
  tabrix::FolderKind kind = tabrix::FolderKind::kDbx;  // how it was read
  // kNoMail and kFailed: why, said in full ("cannot open folder PATH: ...").
  std::string why;
  // kNoMail: what it looks like, in words that follow "it looks like".
  std::string looks;
  // kRead: worth a word to the reader ("X is read as ..., but ...").
  std::optional<std::string> note;
};

// Judges what opening folder `path` as `asked` gave.
Judgement JudgeFolder(const std::string& path, tabrix::FolderKind asked,
                      const FolderOpening& opening);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_OPEN_FOLDER_H_
