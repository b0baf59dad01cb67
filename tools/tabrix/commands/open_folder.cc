/*
 * Opens a folder file for a command and reports on stderr what stands in the way. OpenFolder looks
 * at the file, settles its kind from the name or from --as, and has Scan run the library over it.
 * Only after the scan is the kind compared with what the content looks like, because the number of
 * messages found decides whether a mismatch is an error or just a note. The scan callback gets its
 * context through two file-level pointers, so one scan can run at a time.
 */
#include "commands/open_folder.h"

#include <optional>
#include <string>

#include "ascii_text.h"
#include "commands/common.h"
#include "folder_alias.h"
#include "interrupt.h"
#include "result_words.h"
#include "text_format.h"

namespace tabrix_cli {
namespace {

// Set only while Scan is inside session.Open; null tells ScanCallback that there is no scan to
// interrupt. They exist because the callback receives two integers and no context pointer.
Progress* scan_progress = nullptr;
const std::string* scan_path = nullptr;

// The library's callback for the scan. Nothing is written before the scan
// ends, so an interrupt here ends the process at once: an .mbx scan does
// not stop when asked to.
int ScanCallback(int percentage, int reserved) {
  const int go_on = Progress::Callback(percentage, reserved);
  if (Interrupted() && scan_progress != nullptr) {
    // The alias has to go here, since the process ends below and Scan never reaches its own
    // Remove.
    FolderAlias::RemoveActive();
    scan_progress->Clear();
    Complain(*scan_progress,
             "interrupted while scanning " + Printable(*scan_path) + "; nothing was written");
    EndByInterrupt();
  }
  return go_on;
}

// The kind the library would pick by the file's extension.
std::optional<FolderKind> KindByName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "a.b/mail" has no extension, while
  // "a.b/mail.DBX" gives ".dbx" after lowering.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string extension = AsciiLowered(path.substr(dot));
  if (extension == ".dbx") return FolderKind::kDbx;
  if (extension == ".mbx") return FolderKind::kMbx;
  return std::nullopt;
}

// "; --as mbx reads it as one" when the file looks like a folder of a kind.
std::string Offer(Looks looks) {
  if (looks == Looks::kDbx) return "; --as dbx reads it as one";
  if (looks == Looks::kMbx) return "; --as mbx reads it as one";
  return "";
}

// Divides by 2^30 and keeps one decimal: 5368709120 bytes become "5.0 GiB".
std::string GiB(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1ull << 30));
  return text;
}

// Scans `path` as `kind`. The library goes by the extension, so when that does not give the wanted
// kind (`by_name` false) it is handed an alias path instead; messages still name the user's own
// path.
bool Scan(FolderSession& session, const std::string& path, FolderKind kind, bool by_name,
          Progress& progress) {
  FolderAlias alias;
  std::string library_path = path;
  std::string error;
  if (!by_name) {
    if (!alias.Make(path, kind, &error)) {
      Complain(progress, "cannot read " + Printable(path) + " as " + KindExtension(kind) +
                             " folder: " + error);
      return false;
    }
    library_path = alias.path();
  }
  scan_progress = &progress;
  scan_path = &path;
  const int result = session.Open(library_path, &ScanCallback);
  scan_progress = nullptr;
  // Runs before the result is looked at, so the alias is removed after a failed scan too.
  alias.Remove();
  if (result == tabrix::kOk) return true;
  Complain(progress,
           "cannot open folder " + Printable(path) + ": " + FolderOpenFailure(path, result));
  return false;
}

}  // namespace

bool OpenFolder(FolderSession& session, const FolderOptions& options, Progress& progress,
                FolderFacts* facts) {
  const std::string& path = options.folder;
  const std::string shown = Printable(path);
  std::string why;
  const std::optional<FolderFile> file = LookAtFolderFile(path, &why);
  if (!file) {
    Complain(progress, "cannot open folder " + shown + ": " + why);
    return false;
  }
  const Looks looks = SniffFile(path);
  const std::optional<FolderKind> named = KindByName(path);
  std::optional<FolderKind> kind = named;
  // --as overrides the kind taken from the name, and also supplies one when the name gives none.
  if (options.as == "dbx") kind = FolderKind::kDbx;
  if (options.as == "mbx") kind = FolderKind::kMbx;
  if (!kind) {
    Complain(progress, "cannot open folder " + shown +
                           ": its name does not end in .dbx or .mbx, and it looks like " +
                           LooksWords(looks) + Offer(looks));
    return false;
  }
  // `kind == named` is also true when --as repeats what the extension says, so no alias is made
  // then. A name without a known extension compares unequal.
  if (!Scan(session, path, *kind, kind == named, progress)) return false;
  const std::uint32_t count = session.message_count();
  progress.ScanDone(count);
  if (file->size > kLargestScanned) {
    Complain(progress, "only the first 4 GiB - 1 bytes of " + shown + " (" + GiB(file->size) +
                           ") were scanned: the library reads folder files up to that size");
  }
  if (!IsKind(looks, *kind)) {
    const std::string read_as = std::string(*kind == FolderKind::kDbx ? "a" : "an") + " " +
                                KindExtension(*kind) + " folder";
    // No messages and content of another look: the kind was probably wrong, so the open fails.
    // With messages found the folder is accepted, and a note appears only if the content looks
    // like the other known kind.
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
  // Written only on success; after a false return the caller's facts are as they were.
  facts->kind = *kind;
  facts->file = *file;
  return true;
}

}  // namespace tabrix_cli
