#include "commands/common.h"

#include <cstring>

#include "exit_codes.h"
#include "index_argument.h"
#include "interrupt.h"
#include "json_report.h"
#include "library_words.h"
#include "std_out.h"
#include "text_format.h"

namespace tabrix_cli {

namespace {

std::string last_complaint;

}  // namespace

void Complain(Progress& progress, const std::string& text) {
  last_complaint = text;
  progress.Note("tabrix: " + text);
}

const std::string& LastComplaint() { return last_complaint; }

int OpenFolderAndMessage(const FolderOptions& folder, const std::string& index_text,
                         Progress& progress, NamedMessage* named) {
  if (!OpenFolder(folder, progress, &named->facts)) return kExitFolder;
  progress.Clear();
  int exit_code = kExitOk;
  std::optional<tabrix::Message> message = OpenNamedMessage(
      named->facts.folder, folder.folder, index_text, progress, &named->index, &exit_code);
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

std::string FoundWords(std::uint64_t messages, std::uint64_t fragments, std::uint64_t empty) {
  std::string text = "found " + Count(messages, "message", "messages");
  if (fragments > 0) {
    text += " and " + Count(fragments, "fragment (a chain whose start is lost)",
                            "fragments (chains whose start is lost)");
  }
  if (empty > 0)
    text += " and " + Count(empty, "empty record (no bytes)", "empty records (no bytes)");
  return text;
}

void EndIfInterrupted() {
  if (!Interrupted()) return;
  StdOut::Get().Flush();
  EndByInterrupt();
}

bool StdoutWritten(Progress& progress) {
  StdOut& out = StdOut::Get();
  if (out.Flush()) return true;
  EndIfInterrupted();
  Complain(progress, std::string("cannot write to standard output: ") + std::strerror(out.error()));
  return false;
}

int FailWithJson(bool json, const std::string& command, const std::string& folder, int exit_code) {
  if (json) {
    StdOut::Get().Line(ErrorJson(command, folder, exit_code, LastComplaint()));
    StdOut::Get().Flush();
  }
  return exit_code;
}

std::string Count(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace tabrix_cli
