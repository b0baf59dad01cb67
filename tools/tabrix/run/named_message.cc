/*
 * Brings a one-message command from a path and an index text to a message it can open. The checks
 * run from the folder down to the message, each ending with its own words and exit code, so the
 * index is looked at only once the folder is judged as read. The options for reading that message
 * into a record are built apart.
 */
#include "run/named_message.h"

#include <optional>

#include "cli/exit_codes.h"
#include "cli/index_argument.h"
#include "cli/interrupt.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "host/library_words.h"

namespace tabrix_cli {

int OpenFolderAndMessage(const std::string& path, tabrix::FolderKind asked, bool rejoin,
                         const std::string& index_text, Reporter& reporter, NamedMessage* named) {
  named->opening =
      OpenFolder(path, asked, rejoin, [&](int percentage) { reporter.Scan(percentage); });
  // Handled ahead of the judgement, so an interrupted scan is not reported as a folder that failed
  // to open.
  if (Interrupted()) {
    reporter.Clear();
    reporter.Complain("interrupted while scanning " + Printable(path) + "; nothing was written");
    EndByInterrupt();
  }
  const tabrix::Folder& folder = named->opening.folder;
  if (named->opening.status.ok() && named->opening.file) reporter.ScanDone(EntriesOf(folder));
  const Judgement judgement = JudgeFolder(path, asked, named->opening);
  if (judgement.verdict != Verdict::kRead) {
    reporter.Complain(judgement.why);
    return kExitFolder;
  }
  if (judgement.note) reporter.Complain("note: " + *judgement.note);
  reporter.Clear();
  const std::optional<std::uint32_t> parsed = ParseIndex(index_text);
  const std::uint64_t count = folder.size();
  if (!parsed) {
    reporter.Complain("message index \"" + index_text + "\" is not a number from 0 up");
    return kExitUsage;
  }
  // Rejoined tails keep their index and are in the count. With 3 messages, index 3 is refused with
  // "(0 to 2)"; an empty folder gets no range, as count - 1 would wrap around.
  if (*parsed >= count) {
    reporter.Complain("there is no message " + std::to_string(*parsed) + " in " + Printable(path) +
                      ": it has " + Count(count, "message", "messages") +
                      (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : ""));
    return kExitUsage;
  }
  named->index = *parsed;
  const tabrix::Message& message = folder[*parsed];
  // Asked before the kind, so a tail is answered with the message that holds it and the option
  // that reads it alone.
  if (message.rejoined_into() != tabrix::Message::kNotRejoined) {
    reporter.Complain("message " + std::to_string(*parsed) + " of " + Printable(path) +
                      " is the tail of message " + std::to_string(message.rejoined_into()) +
                      ", rejoined with it (--no-rejoin reads it alone)");
    return kExitIncomplete;
  }
  if (message.kind() == tabrix::MessageKind::kFragment ||
      message.kind() == tabrix::MessageKind::kUnopenable) {
    reporter.Complain("message " + std::to_string(*parsed) + " of " + Printable(path) +
                      " cannot be opened: " + UnopenedWords(message.kind()));
    return kExitIncomplete;
  }
  // Set only on success: after kExitIncomplete named already has the index, but its message is
  // still as the caller passed it.
  named->message = message;
  return kExitOk;
}

// With digest and damage off and recovery_field left false, ReadRecord gathers no marks, segments,
// hash or print; a caller that needs one must turn its option on.
RecordOptions ForOneMessage() {
  RecordOptions options;
  options.summarise = true;
  options.digest = false;
  options.damage = false;
  return options;
}

}  // namespace tabrix_cli
