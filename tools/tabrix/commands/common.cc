#include "commands/common.h"

#include "exit_codes.h"
#include "index_argument.h"
#include "interrupt.h"
#include "result_words.h"

namespace tabrix_cli {

void Complain(Progress& progress, const std::string& text) { progress.Note("tabrix: " + text); }

bool OpenFolder(FolderSession& session, const std::string& path, Progress& progress) {
  const int result = session.Open(path, &Progress::Callback);
  if (result == tabrix::kOk) {
    progress.ScanDone(session.message_count());
    return true;
  }
  if (result == tabrix::kAbandoned && Interrupted()) {
    Complain(progress, "interrupted while scanning " + path + "; nothing was written");
  } else {
    Complain(progress, "cannot open folder " + path + ": " + FolderOpenFailure(path, result));
  }
  return false;
}

std::optional<MessageHandle> OpenFolderAndMessage(FolderSession& session,
                                                  const std::string& folder,
                                                  const std::string& index_text,
                                                  Progress& progress, std::uint32_t* index,
                                                  int* exit_code) {
  if (!OpenFolder(session, folder, progress)) {
    *exit_code = kExitFolder;
    return std::nullopt;
  }
  progress.Clear();
  return OpenNamedMessage(session, folder, index_text, progress, index, exit_code);
}

std::optional<MessageHandle> OpenNamedMessage(FolderSession& session, const std::string& folder,
                                              const std::string& index_text, Progress& progress,
                                              std::uint32_t* index, int* exit_code) {
  const std::optional<std::uint32_t> parsed = ParseIndex(index_text);
  const std::uint32_t count = session.message_count();
  if (!parsed) {
    Complain(progress, "message index \"" + index_text + "\" is not a number from 0 up");
    *exit_code = kExitUsage;
    return std::nullopt;
  }
  if (*parsed >= count) {
    Complain(progress, "there is no message " + std::to_string(*parsed) + " in " + folder +
                           ": it has " + Count(count, "message", "messages") +
                           (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : ""));
    *exit_code = kExitUsage;
    return std::nullopt;
  }
  *index = *parsed;
  MessageHandle message;
  const int result = session.OpenMessage(*parsed, &message);
  if (result != tabrix::kOk) {
    Complain(progress, "message " + std::to_string(*parsed) + " of " + folder +
                           " cannot be opened: " + MessageFailure(result));
    *exit_code = kExitIncomplete;
    return std::nullopt;
  }
  return message;
}

std::string Count(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace tabrix_cli
