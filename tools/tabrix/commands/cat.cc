// tabrix cat: one message's raw bytes on standard output.
#include <cstring>

#include "commands/commands.h"
#include "commands/common.h"
#include "commands/message_records.h"
#include "exit_codes.h"
#include "library_words.h"
#include "message_bytes.h"
#include "std_out.h"

namespace tabrix_cli {

int RunCat(const MessageOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  NamedMessage named;
  if (const int code = OpenFolderAndMessage(options, options.index, progress, &named);
      code != kExitOk) {
    return code;
  }
  const std::uint32_t index = named.index;

  const std::string what = "message " + std::to_string(index);
  tabrix::Status status;
  if (!HasNonzeroByte(named.message, &status) && status.ok()) {
    Complain(progress, what + " was not written: " + kAllZeros);
    return kExitIncomplete;
  }
  StdOut& out = StdOut::Get();
  const CopyResult copy = CopyMessage(named.message, out);
  EndIfInterrupted();
  const bool written = StdoutWritten(progress);
  if (!copy.library.ok()) {
    Complain(progress, what + " cannot be read: " + ReadFailure(copy.library) +
                           " (standard output has only its first " +
                           Count(copy.bytes, "byte)", "bytes)"));
    return kExitIncomplete;
  }
  return written ? kExitOk : kExitIncomplete;
}

}  // namespace tabrix_cli
