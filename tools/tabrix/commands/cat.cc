// tabrix cat: one message's raw bytes on standard output.
#include <cstring>

#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "commands/common_options.h"
#include "host/library_words.h"
#include "host/message_bytes.h"
#include "run/message_record.h"
#include "run/named_message.h"

namespace tabrix_cli {
namespace {

struct CatOptions : FolderOptions {
  std::string index;
};

int RunCat(const CatOptions& options, StdOut& out) {
  Progress progress(ProgressModeForStderr(false), stderr);
  NamedMessage named;
  if (const int code = OpenNamed(options, options.index, progress, &named); code != kExitOk) {
    return code;
  }
  const std::string what = "message " + std::to_string(named.index);
  tabrix::Status status;
  if (!HasNonzeroByte(named.message, &status) && status.ok()) {
    progress.Complain(what + " was not written: " + kAllZeros);
    return kExitIncomplete;
  }
  const CopyResult copy = CopyMessage(named.message, out);
  EndIfInterrupted(out);
  const bool written = StdoutWritten(out, progress);
  if (!copy.library.ok()) {
    progress.Complain(what + " cannot be read: " + ReadFailure(copy.library) +
                      " (standard output has only its first " +
                      Count(copy.bytes, "byte)", "bytes)"));
    return kExitIncomplete;
  }
  return written ? kExitOk : kExitIncomplete;
}

class CatCommand final : public Command {
 public:
  const char* name() const override { return "cat"; }
  const char* help() const override { return "Writes one message's raw bytes to standard output."; }
  void Declare(OptionList& list) override {
    DeclareFolder(list, options_);
    list.Argument("INDEX", &options_.index, kIndexHelp);
  }
  int Run(StdOut& out) override { return RunCat(options_, out); }

 private:
  CatOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeCatCommand() { return std::make_unique<CatCommand>(); }

}  // namespace tabrix_cli
