// tabrix show: one message's size and kind, its header fields, its MIME
// parts (leaves, depth first, with the messages that parts carry) and its
// attachments.
#include <cstdio>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/common.h"
#include "exit_codes.h"
#include "message_bytes.h"
#include "message_summary.h"
#include "mime_access.h"
#include "mime_reach.h"
#include "std_out.h"
#include "text_format.h"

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

void ShowHeaders(CFolderMessage* message, const std::string& indent) {
  for (const HeaderField& field : HeaderFields(message)) {
    Say(indent + Printable(field.name) + ": " + Printable(field.value));
  }
}

void ShowParts(CFolderMessage* message, const std::string& number_prefix, int depth) {
  const std::string indent(2 + 2 * static_cast<std::size_t>(depth), ' ');
  for (std::uint32_t i = 0;; ++i) {
    ScopedPart part(message);
    if (message->OpenPart12(i, part.out()) != tabrix::kOk) break;
    EndIfInterrupted();
    const PartInfo info = DescribePart(part.get());
    const std::string number = number_prefix + std::to_string(i + 1);
    Say(indent + number + "  " + PartLine(info));
    if (!info.carries_message) continue;
    if (depth + 1 >= kMaxDepth) {
      Say(indent + "  (a message nested deeper than " + std::to_string(kMaxDepth) +
          " levels: not shown)");
      continue;
    }
    ScopedEmbedded embedded(part.get());
    if (part->OpenEmbeddedMessage(embedded.out()) != tabrix::kOk) continue;
    const std::string inner(indent.size() + 4, ' ');
    for (const char* name : {"From", "Subject", "Date"}) {
      if (std::optional<std::string> value = HeaderText(embedded.get(), name)) {
        Say(inner + name + ": " + Printable(*value));
      }
    }
    ShowParts(embedded.get(), number + ".", depth + 1);
  }
}

void ShowAttachments(CFolderMessage* message, std::uint32_t index, int index_width) {
  const std::uint32_t count = CountAttachments(message);
  const int attachment_width = IndexWidth(count, 2);
  Say("attachments: " + std::to_string(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    ScopedPart part(message);
    if (message->OpenPart13(i, part.out()) != tabrix::kOk) break;
    const PartInfo info = DescribePart(part.get());
    Say("  " + std::to_string(i) + "  " + PartLine(info) + "  (save-attachments writes " +
        AttachmentFileName(index, i, info.file_name, index_width, attachment_width) + ")");
  }
}

}  // namespace

int RunShow(const MessageOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  NamedMessage named;
  if (const int code = OpenFolderAndMessage(options, options.index, progress, &named);
      code != kExitOk) {
    return code;
  }
  const std::uint32_t index = named.index;

  CFolderMessage* m = named.get();
  const int index_width = IndexWidth(named.session.message_count(), 5);
  Say("message " + std::to_string(index) + " of " + Printable(options.folder));
  Say("size: " + Count(MessageSize(m), "byte", "bytes"));
  const std::string kind = KindWord(m->fixed_block, named.facts.kind == FolderKind::kMbx);
  Say("kind: " + (m->fixed_block ? kind + " (a deleted message: the first 4 bytes of every 512 "
                                          "were overwritten when it was deleted)"
                                 : kind));
  if (!EnsureParsed(m)) {
    if (!StdoutWritten(progress)) return kExitIncomplete;
    Complain(progress,
             "message " + std::to_string(index) +
                 " cannot be parsed by the MIME library; `tabrix cat` gives its raw bytes");
    return kExitIncomplete;
  }
  Say("headers:");
  ShowHeaders(m, "  ");
  EndIfInterrupted();
  Say("parts (leaves, depth first):");
  ShowParts(m, "", 0);
  const std::optional<std::string> unreached = UnreachedParts(m);
  if (unreached) Say("  (" + *unreached + ")");
  EndIfInterrupted();
  ShowAttachments(m, index, index_width);
  if (!StdoutWritten(progress)) return kExitIncomplete;
  if (unreached) {
    Complain(progress, "message " + std::to_string(index) + ": " + *unreached);
    return kExitIncomplete;
  }
  return kExitOk;
}

}  // namespace tabrix_cli
