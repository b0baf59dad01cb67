// tabrix cat: one message's raw bytes on standard output.
#include <unistd.h>

#include <cstring>

#include "commands/commands.h"
#include "commands/common.h"
#include "exit_codes.h"
#include "message_bytes.h"
#include "output_dir.h"
#include "result_words.h"

namespace tabrix_cli {

int RunCat(const MessageOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  FolderSession session;
  std::uint32_t index = 0;
  int exit_code = kExitOk;
  std::optional<MessageHandle> message =
      OpenFolderAndMessage(session, options.folder, options.index, progress, &index, &exit_code);
  if (!message) return exit_code;

  OutputFile out(STDOUT_FILENO);
  const CopyResult copy = CopyMessage(message->get(), out);
  const bool closed = out.Close();
  if (copy.library_result != tabrix::kOk) {
    Complain(progress, "message " + std::to_string(index) + " of " + options.folder +
                           " cannot be read: " + MessageFailure(copy.library_result) +
                           " (standard output has only its first " +
                           Count(copy.bytes, "byte)", "bytes)"));
    return kExitIncomplete;
  }
  if (copy.sink_failed || !closed) {
    Complain(progress,
             std::string("cannot write to standard output: ") + std::strerror(out.error()));
    return kExitIncomplete;
  }
  return kExitOk;
}

}  // namespace tabrix_cli
