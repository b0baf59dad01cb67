#include "run/open_folder.h"

#include <optional>
#include <string>

#include "cli/interrupt.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "host/library_folder.h"
#include "host/library_words.h"
#include "mail/ascii_text.h"

namespace tabrix_cli {
namespace {

// The kind a folder file's name gives.
std::optional<tabrix::FolderKind> KindByName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string extension = AsciiLowered(path.substr(dot));
  if (extension == ".dbx") return tabrix::FolderKind::kDbx;
  if (extension == ".mbx") return tabrix::FolderKind::kMbx;
  return std::nullopt;
}

// "; --as mbx reads it as one" when the file looks like a folder of a kind.
std::string Offer(Looks looks) {
  if (looks == Looks::kDbx) return "; --as dbx reads it as one";
  if (looks == Looks::kMbx) return "; --as mbx reads it as one";
  return "";
}

bool Scan(const std::string& path, tabrix::FolderKind kind, Progress& progress,
          tabrix::Folder* folder) {
  tabrix::Result<tabrix::Folder> opened =
      OpenLibraryFolder(path, kind, [&](int percentage) { progress.Scan(percentage); });
  if (Interrupted()) {
    // Nothing is written before the scan ends.
    progress.Clear();
    Complain(progress, "interrupted while scanning " + Printable(path) + "; nothing was written");
    EndByInterrupt();
  }
  if (opened.ok()) {
    *folder = *opened;
    return true;
  }
  Complain(progress, "cannot open folder " + Printable(path) + ": " +
                         FolderOpenFailure(path, opened.status()));
  return false;
}

}  // namespace

std::optional<tabrix::FolderKind> KindAsked(const std::string& as) {
  if (as == "dbx") return tabrix::FolderKind::kDbx;
  if (as == "mbx") return tabrix::FolderKind::kMbx;
  return std::nullopt;
}

bool OpenFolder(const std::string& path, std::optional<tabrix::FolderKind> as, Progress& progress,
                FolderFacts* facts) {
  const std::string shown = Printable(path);
  std::string why;
  const std::optional<FolderFile> file = LookAtFolderFile(path, &why);
  if (!file) {
    Complain(progress, "cannot open folder " + shown + ": " + why);
    return false;
  }
  const Looks looks = SniffFile(path);
  std::optional<tabrix::FolderKind> kind = as ? as : KindByName(path);
  if (!kind) {
    Complain(progress, "cannot open folder " + shown +
                           ": its name does not end in .dbx or .mbx, and it looks like " +
                           LooksWords(looks) + Offer(looks));
    return false;
  }
  if (!Scan(path, *kind, progress, &facts->folder)) return false;
  const std::size_t count = facts->folder.size();
  progress.ScanDone(count);
  if (!IsKind(looks, *kind)) {
    const std::string read_as = std::string(*kind == tabrix::FolderKind::kDbx ? "a" : "an") + " " +
                                KindExtension(*kind) + " folder";
    if (count == 0) {
      Complain(progress, "read as " + read_as + ", " + shown +
                             " gives no message, and this looks like " + LooksWords(looks) +
                             Offer(looks));
      return false;
    }
    if (looks == Looks::kDbx || looks == Looks::kMbx) {
      Complain(progress, "note: " + shown + " is read as " + read_as + ", but this looks like " +
                             LooksWords(looks) + Offer(looks));
    }
  }
  facts->kind = *kind;
  facts->file = *file;
  return true;
}

}  // namespace tabrix_cli
