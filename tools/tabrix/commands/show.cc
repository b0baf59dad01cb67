// tabrix show: one message's size and kind, its header fields, its MIME
// parts (leaves, depth first, with the messages that parts carry) and its
// attachments.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/exit_codes.h"
#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "host/library_words.h"
#include "host/message_bytes.h"
#include "host/mime_message.h"
#include "host/mime_reach.h"
#include "output/file_names.h"
#include "output/json_printer.h"
#include "output/run_words.h"
#include "run/named_message.h"

namespace tabrix_cli {
namespace {

// Messages inside messages are shown this deep and no deeper.
constexpr int kMaxDepth = 8;

std::string PartLine(const PartInfo& info) {
  std::string line = info.content_type;
  if (info.size) line += ", " + Count(*info.size, "byte", "bytes");
  if (info.file_name) line += ", file \"" + Printable(*info.file_name) + "\"";
  return Printable(line);
}

void Say(const std::string& line) { StdOut::Get().Line(line); }

void ShowHeaders(const MimeMessage& message, const std::string& indent) {
  for (const HeaderField& field : message.HeaderFields()) {
    Say(indent + Printable(field.name) + ": " + Printable(field.value));
  }
}

void ShowParts(const MimeMessage& message, const std::string& number_prefix, int depth) {
  const std::string indent(2 + 2 * static_cast<std::size_t>(depth), ' ');
  for (std::uint32_t i = 0;; ++i) {
    const MimePart part = message.LeafPart(i);
    if (!part) break;
    EndIfInterrupted();
    const PartInfo info = part.Describe();
    const std::string number = number_prefix + std::to_string(i + 1);
    Say(indent + number + "  " + PartLine(info));
    if (!info.carries_message) continue;
    if (depth + 1 >= kMaxDepth) {
      Say(indent + "  (a message nested deeper than " + std::to_string(kMaxDepth) +
          " levels: not shown)");
      continue;
    }
    const MimeMessage embedded = part.Embedded();
    if (!embedded.parsed()) continue;
    const std::string inner(indent.size() + 4, ' ');
    for (const char* name : {"From", "Subject", "Date"}) {
      if (std::optional<std::string> value = embedded.HeaderText(name)) {
        Say(inner + name + ": " + Printable(*value));
      }
    }
    ShowParts(embedded, number + ".", depth + 1);
  }
}

void ShowAttachments(const MimeMessage& message, std::uint64_t index, int index_width) {
  const std::uint32_t count = message.CountAttachments();
  const int attachment_width = IndexWidth(count, 2);
  Say("attachments: " + std::to_string(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    const MimePart part = message.Attachment(i);
    if (!part) break;
    const PartInfo info = part.Describe();
    Say("  " + std::to_string(i) + "  " + PartLine(info) + "  (save-attachments writes " +
        AttachmentFileName(index, i, info.file_name, index_width, attachment_width) + ")");
  }
}

}  // namespace

int RunShow(const MessageOptions& options) {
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
  const int index_width = IndexWidth(named.opening.folder.size(), 5);
  Say("message " + std::to_string(index) + " of " + Printable(options.folder));
  Say("size: " + Count(named.message.size(), "byte", "bytes"));
  const std::string kind = tabrix::KindName(record.kind);
  Say("kind: " + (record.fixed_block ? kind + " (a deleted message: the first 4 bytes of every 512 "
                                              "were overwritten when it was deleted)"
                                     : kind));
  if (!record.read()) {
    if (!StdoutWritten(progress)) return kExitIncomplete;
    Complain(progress, "message " + std::to_string(index) +
                           " cannot be read: " + ReadFailure(record.read_status));
    return kExitIncomplete;
  }
  // As extract writes it: a deleted message with its lost bytes repaired.
  const std::string& bytes = record.written();
  const MimeMessage parsed = MimeMessage::Parse(bytes);
  if (!parsed.parsed()) {
    if (!StdoutWritten(progress)) return kExitIncomplete;
    Complain(progress,
             "message " + std::to_string(index) +
                 " cannot be parsed by the MIME library; `tabrix cat` gives its raw bytes");
    return kExitIncomplete;
  }
  Say("headers:");
  ShowHeaders(parsed, "  ");
  EndIfInterrupted();
  Say("parts (leaves, depth first):");
  ShowParts(parsed, "", 0);
  const std::optional<std::string> unreached = UnreachedParts(parsed, bytes);
  if (unreached) Say("  (" + *unreached + ")");
  EndIfInterrupted();
  ShowAttachments(parsed, index, index_width);
  if (!StdoutWritten(progress)) return kExitIncomplete;
  if (unreached) {
    Complain(progress, "message " + std::to_string(index) + ": " + *unreached);
    return kExitIncomplete;
  }
  return kExitOk;
}

}  // namespace tabrix_cli
