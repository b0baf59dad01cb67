// tabrix cat: one message's raw bytes on standard output.
#include <cstring>

#include "cli/exit_codes.h"
#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "host/library_words.h"
#include "host/message_bytes.h"
#include "output/file_names.h"
#include "output/json_printer.h"
#include "output/run_words.h"
#include "run/named_message.h"
#include "run/record_reader.h"

namespace tabrix_cli {

int RunCat(const MessageOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  NamedMessage named;
  if (const int code = OpenFolderAndMessage(options.folder, KindAsked(options.as), options.index, progress,
                                 &named);
      code != kExitOk) {
    return code;
  }
  const std::uint64_t index = named.index;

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
