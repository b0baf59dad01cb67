// tabrix show --text: a message's readable text, decoded to UTF-8, so that a
// recovered message can be read without a mail client.
#include <string>

#include "cli/exit_codes.h"
#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "host/message_bytes.h"
#include "host/mime_message.h"
#include "output/file_names.h"
#include "output/json_printer.h"
#include "output/run_words.h"
#include "run/named_message.h"
#include "run/readable_text.h"

namespace tabrix_cli {

int RunShowText(const MessageOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  NamedMessage named;
  if (const int code = OpenFolderAndMessage(options.folder, KindAsked(options.as), options.index, progress,
                                 &named);
      code != kExitOk) {
    return code;
  }
  const std::uint64_t index = named.index;
  const PreparedMessage record = PrepareMessage(named.message, ForOneMessage());
  EndIfInterrupted();
  const std::optional<ReadableText> text =
      record.read() ? MessageText(MimeMessage::Parse(record.written())) : std::nullopt;
  if (!text) {
    Complain(progress, "message " + std::to_string(index) +
                           " has no text part that can be read (or cannot be parsed); "
                           "`tabrix show` lists its parts and `tabrix cat` gives its raw bytes");
    return kExitIncomplete;
  }
  std::string shown = PrintableLines(text->text);
  if (!shown.empty() && shown.back() != '\n') shown += '\n';
  StdOut::Get().Print(shown);
  return StdoutWritten(progress) ? kExitOk : kExitIncomplete;
}

}  // namespace tabrix_cli
