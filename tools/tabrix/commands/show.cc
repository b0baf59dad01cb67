// tabrix show: one message's size and kind, its header fields, its MIME
// parts (leaves, depth first, with the messages that parts carry) and its
// attachments.
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "commands/common.h"
#include "exit_codes.h"
#include "message_bytes.h"
#include "mime_access.h"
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

void ShowHeaders(CFolderMessage* message, const std::string& indent) {
  for (const HeaderField& field : HeaderFields(message)) {
    std::printf("%s%s: %s\n", indent.c_str(), Printable(field.name).c_str(),
                Printable(field.value).c_str());
  }
}

void ShowParts(CFolderMessage* message, const std::string& number_prefix, int depth) {
  const std::string indent(2 + 2 * static_cast<std::size_t>(depth), ' ');
  for (std::uint32_t i = 0;; ++i) {
    ScopedPart part(message);
    if (message->OpenPart12(i, part.out()) != tabrix::kOk) break;
    const PartInfo info = DescribePart(part.get());
    const std::string number = number_prefix + std::to_string(i + 1);
    std::printf("%s%s  %s\n", indent.c_str(), number.c_str(), PartLine(info).c_str());
    if (!info.carries_message) continue;
    if (depth + 1 >= kMaxDepth) {
      std::printf("%s  (a message nested deeper than %d levels: not shown)\n", indent.c_str(),
                  kMaxDepth);
      continue;
    }
    ScopedEmbedded embedded(part.get());
    if (part->OpenEmbeddedMessage(embedded.out()) != tabrix::kOk) continue;
    const std::string inner(indent.size() + 4, ' ');
    for (const char* name : {"From", "Subject", "Date"}) {
      if (std::optional<std::string> value = HeaderText(embedded.get(), name)) {
        std::printf("%s%s: %s\n", inner.c_str(), name, Printable(*value).c_str());
      }
    }
    ShowParts(embedded.get(), number + ".", depth + 1);
  }
}

void ShowAttachments(CFolderMessage* message, std::uint32_t index) {
  const std::uint32_t count = CountAttachments(message);
  std::printf("attachments: %u\n", static_cast<unsigned>(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    ScopedPart part(message);
    if (message->OpenPart13(i, part.out()) != tabrix::kOk) break;
    const PartInfo info = DescribePart(part.get());
    std::printf("  %u  %s  (save-attachments writes %s)\n", static_cast<unsigned>(i),
                PartLine(info).c_str(), AttachmentFileName(index, i, info.file_name).c_str());
  }
}

}  // namespace

int RunShow(const MessageOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  FolderSession session;
  std::uint32_t index = 0;
  int exit_code = kExitOk;
  std::optional<MessageHandle> message =
      OpenFolderAndMessage(session, options.folder, options.index, progress, &index, &exit_code);
  if (!message) return exit_code;

  CFolderMessage* m = message->get();
  std::printf("message %u of %s\n", static_cast<unsigned>(index),
              Printable(options.folder).c_str());
  std::printf("size: %s\n", Count(MessageSize(m), "byte", "bytes").c_str());
  std::printf("kind: %s\n", m->fixed_block
                                ? "freed blocks (a deleted message: the first 4 bytes of every 512 "
                                  "were overwritten when it was deleted)"
                                : "blocks");
  if (!EnsureParsed(m)) {
    std::fflush(stdout);
    Complain(progress,
             "message " + std::to_string(index) +
                 " cannot be parsed by the MIME library; `tabrix cat` gives its raw bytes");
    return kExitIncomplete;
  }
  std::printf("headers:\n");
  ShowHeaders(m, "  ");
  std::printf("parts (leaves, depth first):\n");
  ShowParts(m, "", 0);
  ShowAttachments(m, index);
  return kExitOk;
}

}  // namespace tabrix_cli
