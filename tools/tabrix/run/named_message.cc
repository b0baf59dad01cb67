#include "run/named_message.h"

#include "cli/exit_codes.h"
#include "cli/index_argument.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "host/library_words.h"

namespace tabrix_cli {

int OpenFolderAndMessage(const std::string& path, std::optional<tabrix::FolderKind> as,
                         const std::string& index_text, Progress& progress, NamedMessage* named) {
  if (!OpenFolder(path, as, progress, &named->facts)) return kExitFolder;
  progress.Clear();
  int exit_code = kExitOk;
  std::optional<tabrix::Message> message = OpenNamedMessage(
      named->facts.folder, path, index_text, progress, &named->index, &exit_code);
  if (!message) return exit_code;
  named->message = *message;
  return kExitOk;
}

std::optional<tabrix::Message> OpenNamedMessage(const tabrix::Folder& folder,
                                                const std::string& path,
                                                const std::string& index_text, Progress& progress,
                                                std::uint32_t* index, int* exit_code) {
  const std::optional<std::uint32_t> parsed = ParseIndex(index_text);
  const std::uint64_t count = folder.size();
  if (!parsed) {
    Complain(progress, "message index \"" + index_text + "\" is not a number from 0 up");
    *exit_code = kExitUsage;
    return std::nullopt;
  }
  if (*parsed >= count) {
    Complain(progress, "there is no message " + std::to_string(*parsed) + " in " + Printable(path) +
                           ": it has " + Count(count, "message", "messages") +
                           (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : ""));
    *exit_code = kExitUsage;
    return std::nullopt;
  }
  *index = *parsed;
  const tabrix::Message& message = folder[*parsed];
  if (message.kind() == tabrix::MessageKind::kFragment ||
      message.kind() == tabrix::MessageKind::kUnopenable) {
    Complain(progress, "message " + std::to_string(*parsed) + " of " + Printable(path) +
                           " cannot be opened: " + UnopenedWords(message.kind()));
    *exit_code = kExitIncomplete;
    return std::nullopt;
  }
  return message;
}

}  // namespace tabrix_cli
