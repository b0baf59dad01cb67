// tabrix save-attachments: every attachment of one message, decoded, as
// DIR/NNNNN-AA.EXT (message and attachment indexes; the extension is the
// attachment's own when it is plain, else "bin"). Never overwrites.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "commands/common_options.h"
#include "host/library_words.h"
#include "host/mime_message.h"
#include "host/mime_reach.h"
#include "output/file_names.h"
#include "output/output_dir.h"
#include "run/message_record.h"
#include "run/named_message.h"

namespace tabrix_cli {
namespace {

struct SaveAttachmentsOptions : FolderOptions {
  std::string index;
  std::string directory;
};

// One attachment with the file name chosen for it. Names are settled for the whole message first,
// so that clashes can be found before anything is written.
struct Planned {
  std::uint32_t attachment;
  PartInfo info;
  std::string name;
};

// Names every attachment the library can reach, in index order. The widths come from the totals,
// not from the single index, so all names of one run are padded alike.
std::vector<Planned> PlanNames(const MimeMessage& message, std::uint64_t index, int index_width) {
  std::vector<Planned> plan;
  const std::uint32_t count = message.CountAttachments();
  const int attachment_width = IndexWidth(count, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const MimePart part = message.Attachment(i);
    // The count may promise more than the library hands out; the plan then ends at the first
    // attachment missing.
    if (!part) break;
    PartInfo info = part.Describe();
    plan.push_back(
        {i, info, AttachmentFileName(index, i, info.file_name, index_width, attachment_width)});
  }
  return plan;
}

// Writes one attachment; on failure says why and removes what it created.
// Returns false when the run must stop (the output cannot be written).
bool SaveOne(const MimeMessage& message, const Planned& planned,
             const OutputDir& directory, Reporter& progress, bool* saved) {
  *saved = false;
  // Used in messages only; creating and removing go through `directory` by the bare name.
  const std::string path = directory.PathOf(planned.name);
  const MimePart part = message.Attachment(planned.attachment);
  if (!part) {
    progress.Complain("attachment " + std::to_string(planned.attachment) +
                      " cannot be opened by the MIME library");
    // Nothing has been created yet, and the fault concerns this attachment alone, so the run goes
    // on with `saved` still false.
    return true;
  }
  const int fd = directory.Create(planned.name);
  if (fd < 0) {
    // EEXIST is possible although RunSaveAttachments checked every name: a file can appear between
    // that check and this call. It is left alone, and the run stops.
    progress.Complain("cannot create " + path + ": " +
                      (errno == EEXIST ? std::string("a file of that name appeared; it was not "
                                                     "touched")
                                       : std::strerror(errno)));
    return false;
  }
  OutputFile file(fd);
  const ContentCopy copy = part.CopyContent(file);
  // Closed before success is judged, because a write error may show up only at close.
  const bool closed = file.Close();
  // An interrupt counts against a file even if its copy was finished, so it is removed below and
  // not counted among the complete ones.
  if (copy.ok() && closed && !Interrupted()) {
    // On stderr, as extract says what it wrote: one stream for what a run did.
    progress.Note("wrote " + Printable(path) + " (" + Count(copy.bytes, "byte", "bytes") + ", " +
                  Printable(planned.info.content_type) +
                  (planned.info.file_name ? ", \"" + Printable(*planned.info.file_name) + "\""
                                          : "") +
                  ")");
    *saved = true;
    return true;
  }
  const int write_error = file.error();
  directory.Remove(planned.name);
  // Tested before the failure causes, so an interrupt is not reported as a decoding or write
  // error; RunSaveAttachments tells of it.
  if (Interrupted()) return false;
  // A decoding failure is bound to this attachment, so the next one is tried. A write failure
  // would likely hit the others too, and ends the run.
  if (copy.library_failed) {
    progress.Complain("attachment " + std::to_string(planned.attachment) +
                      " cannot be decoded by the MIME library; nothing was kept of it");
    return true;
  }
  progress.Complain("cannot write " + path + ": " + std::strerror(write_error));
  return false;
}

// Goes from cheap checks to writing: the directory is checked before the folder is opened, the
// message is parsed and all names planned, and only then is the first file created. Failures up to
// that point leave no attachment behind.
int RunSaveAttachments(const SaveAttachmentsOptions& options, StdOut& out) {
  Progress progress(ProgressModeForStderr(false), stderr);
  OutputDir directory;
  std::string error;
  if (!directory.Check(options.directory, &error)) {
    progress.Complain(error);
    return kExitUsage;
  }
  NamedMessage named;
  MessageRecord record;
  if (const int code = OpenNamedRecord(options, options.index, progress, out, &named, &record);
      code != kExitOk) {
    return code;
  }
  const std::uint64_t index = named.index;
  if (!record.bytes) {
    progress.Complain("message " + std::to_string(index) +
                      " cannot be read: " + ReadFailure(record.read_status));
    return kExitIncomplete;
  }
  // As extract writes it: a deleted message's base64 repaired in step.
  const std::string_view bytes = record.bytes->written();
  const MimeMessage m = MimeMessage::Parse(bytes);
  if (!m.parsed()) {
    progress.Complain("message " + std::to_string(index) +
                      " cannot be parsed by the MIME library, so its attachments cannot be "
                      "told apart; `tabrix cat` gives its raw bytes");
    return kExitIncomplete;
  }
  const std::vector<Planned> plan = PlanNames(m, index, IndexWidth(named.opening.folder.size(), 5));
  // Parts the library could not reach do not stop the others from being saved, but they rule out
  // kExitOk at the end. With nothing to save, the run ends here as incomplete instead of claiming
  // that there are no attachments.
  const std::optional<std::string> unreached = UnreachedParts(m, bytes);
  if (unreached) {
    progress.Complain("message " + std::to_string(index) + ": " + *unreached);
    if (plan.empty()) return kExitIncomplete;
  }
  if (plan.empty()) {
    progress.Note("message " + std::to_string(index) + " has no attachments");
    return kExitOk;
  }
  // Opened only once there is something to write, so a message without attachments returns before
  // this.
  if (!directory.Open(options.directory, true, &error)) {
    progress.Complain(error);
    return kExitUsage;
  }
  // A separate pass over all names: if only the last of five exists, the first four are not
  // written either.
  for (const Planned& planned : plan) {
    if (directory.Exists(planned.name)) {
      progress.Complain(directory.PathOf(planned.name) +
                        " already exists; save-attachments never overwrites a file, so "
                        "nothing was written: give an empty or new directory");
      return kExitUsage;
    }
  }
  std::uint32_t saved_count = 0;
  bool stopped = false;
  for (const Planned& planned : plan) {
    bool saved = false;
    stopped = !SaveOne(m, planned, directory, progress, &saved);
    // Adds 1 or 0. An attachment that was skipped leaves the count short, which the last line
    // turns into kExitIncomplete.
    saved_count += saved;
    if (stopped) break;
  }
  std::string summary = "message " + std::to_string(index) + ": " +
                        Count(plan.size(), "attachment", "attachments") + ", wrote " +
                        std::to_string(saved_count);
  // With 5 attachments, failing to create the third gives "5 attachments, wrote 2; stopped: 2
  // complete files are left". If the third merely cannot be decoded, the loop goes on and the
  // summary says "wrote 4".
  if (stopped) {
    summary += "; stopped: " + Count(saved_count, "complete file is", "complete files are") +
               " left in " + options.directory;
  }
  // Comes before the summary, so an interrupted run reports only what is left and then ends by the
  // signal rather than by an exit code.
  if (Interrupted()) {
    progress.Complain("interrupted; " +
                      Count(saved_count, "complete file is", "complete files are") + " left in " +
                      Printable(options.directory));
    EndByInterrupt();
  }
  progress.Note(summary);
  // Success needs both: every planned attachment written and no part out of the library's reach.
  return saved_count == plan.size() && !unreached ? kExitOk : kExitIncomplete;
}

class SaveAttachmentsCommand final : public Command {
 public:
  const char* name() const override { return "save-attachments"; }
  const char* help() const override {
    return "Writes one message's attachments, decoded, as DIR/NNNNN-AA.EXT (message and "
           "attachment index; the attachment's own extension when it is plain, else .bin). "
           "Existing files are never overwritten.";
  }
  // The options are bound by address to options_, which Run reads later, so the command object has
  // to outlive the parsing.
  void Declare(OptionList& list) override {
    DeclareFolder(list, options_);
    list.Argument("INDEX", &options_.index, kIndexHelp);
    list.Option("-o,--output", &options_.directory, kDirectoryHelp, true);
  }
  int Run(StdOut& out) override { return RunSaveAttachments(options_, out); }

 private:
  SaveAttachmentsOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeSaveAttachmentsCommand() {
  return std::make_unique<SaveAttachmentsCommand>();
}

}  // namespace tabrix_cli
