// tabrix show --text: a message's readable text, decoded to UTF-8, so that a
// recovered message can be read without a mail client.
#include "commands/show_text.h"

#include <string>

#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "host/mime_message.h"
#include "run/message_record.h"
#include "run/named_message.h"
#include "run/readable_text.h"

namespace tabrix_cli {

// OpenNamedRecord's own code is passed on when the message cannot be reached; kExitIncomplete
// covers a message without readable text and an output that fails.
int RunShowText(const ShowOptions& options, StdOut& out) {
  Progress progress(ProgressModeForStderr(false), stderr);
  NamedMessage named;
  MessageRecord record;
  if (const int code = OpenNamedRecord(options, options.index, progress, out, &named, &record);
      code != kExitOk) {
    return code;
  }
  const std::uint64_t index = named.index;
  // A record without bytes skips the parse and ends in the same complaint as a message with no
  // readable text.
  const std::optional<ReadableText> text =
      record.bytes ? MessageText(MimeMessage::Parse(record.bytes->written())) : std::nullopt;
  if (!text) {
    progress.Complain("message " + std::to_string(index) +
                      " has no text part that can be read (or cannot be parsed); "
                      "`tabrix show` lists its parts and `tabrix cat` gives its raw bytes");
    return kExitIncomplete;
  }
  std::string shown = PrintableLines(text->text);
  // Text without a final newline gets one, so "abc" is printed as "abc\n", while empty text stays
  // empty.
  if (!shown.empty() && shown.back() != '\n') shown += '\n';
  out.Print(shown);
  // Judged after the print, since text that was found but not written still counts as incomplete.
  return StdoutWritten(out, progress) ? kExitOk : kExitIncomplete;
}

}  // namespace tabrix_cli
