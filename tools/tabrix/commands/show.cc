// tabrix show: one message's size and kind, its header fields, its MIME
// parts (leaves, depth first, with the messages that parts carry) and its
// attachments.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "commands/show_text.h"
#include "host/library_words.h"
#include "host/mime_message.h"
#include "host/mime_reach.h"
#include "mail/declared_charset.h"
#include "mail/header_field_text.h"
#include "mail/header_summary.h"
#include "mail/mime_layout.h"
#include "output/file_names.h"
#include "run/message_record.h"
#include "run/named_message.h"

namespace tabrix_cli {
namespace {

// Messages inside messages are shown this deep and no deeper.
constexpr int kMaxDepth = 8;

// Size and file name appear only when known, as in: image/png, 512 bytes, file "a.png". The
// content type comes from the message itself, so the finished line is passed through Printable
// before it reaches a terminal.
std::string PartLine(const PartInfo& info) {
  std::string line = info.content_type;
  if (info.size) line += ", " + Count(*info.size, "byte", "bytes");
  if (info.file_name) line += ", file \"" + Printable(*info.file_name) + "\"";
  return Printable(line);
}

// Field values as text for people, by the one rule that list and the
// report follow (DecodeWords with the charset the message declares).
void ShowHeaders(StdOut& out, const MimeMessage& message, const std::string& indent,
                 const std::string& charset) {
  for (const HeaderField& field : message.HeaderFields()) {
    out.Line(indent + Printable(field.name) + ": " + Printable(DecodeWords(field.raw, charset)));
  }
}

// The fields list shows, by the tool's own reading of the header, where
// there is no MIME library to list them all.
void ShowPlainHeaders(StdOut& out, std::string_view bytes) {
  // The declared charset is found once and used for all five fields. A field that the header lacks
  // is skipped without a line.
  const std::string charset = DeclaredCharset(bytes);
  out.Line("headers:");
  for (const char* name : {"Date", "From", "To", "Subject", "Message-ID"}) {
    if (std::optional<std::string> value = RawHeaderField(bytes, name)) {
      out.Line(std::string("  ") + name + ": " + Printable(DecodeWords(*value, charset)));
    }
  }
}

// Prints the leaves of one message and calls itself for each message a leaf carries.
// `number_prefix` holds the path so far: the first leaf of the message carried by part 2 gets
// prefix "2." and is shown as 2.1. Each level indents by two more spaces, from 2 at depth 0 to 4
// at depth 1.
void ShowParts(StdOut& out, const MimeMessage& message, const std::string& number_prefix,
               int depth) {
  const std::string indent(2 + 2 * static_cast<std::size_t>(depth), ' ');
  // There is no count to loop to; the first index without a part ends the list.
  for (std::uint32_t i = 0;; ++i) {
    const MimePart part = message.LeafPart(i);
    if (!part) break;
    EndIfInterrupted(out);
    const PartInfo info = part.Describe();
    const std::string number = number_prefix + std::to_string(i + 1);
    out.Line(indent + number + "  " + PartLine(info));
    if (!info.carries_message) continue;
    // Top-level parts are depth 0, so depths 0 to 7 are listed. A message carried by a part at
    // depth 7 gets this line in place of its contents, which also bounds the recursion.
    if (depth + 1 >= kMaxDepth) {
      out.Line(indent + "  (a message nested deeper than " + std::to_string(kMaxDepth) +
               " levels: not shown)");
      continue;
    }
    const MimeMessage embedded = part.Embedded();
    // The part's own line is already out, so a carried message that will not parse is still
    // listed, just without contents.
    if (!embedded.parsed()) continue;
    const std::string inner(indent.size() + 4, ' ');
    // The charset the carried message declares in its own header.
    const std::optional<std::string> type = embedded.HeaderRawText("Content-Type");
    // Falls back to an empty charset when there is no Content-Type or it has no charset parameter.
    // The outer message's charset is not passed down, since the carried one may be written in
    // another.
    const std::string charset = type ? ParameterOf(*type, "charset").value_or("") : "";
    for (const char* name : {"From", "Subject", "Date"}) {
      if (std::optional<std::string> value = embedded.HeaderRawText(name)) {
        out.Line(inner + name + ": " + Printable(DecodeWords(*value, charset)));
      }
    }
    ShowParts(out, embedded, number + ".", depth + 1);
  }
}

// Names come from the same function and the same widths that save-attachments uses, so the two
// commands must change together or the names promised here will not be the ones written.
// Attachments count from 0, as in those file names, while parts count from 1.
void ShowAttachments(StdOut& out, const MimeMessage& message, std::uint64_t index,
                     int index_width) {
  const std::uint32_t count = message.CountAttachments();
  const int attachment_width = IndexWidth(count, 2);
  // The total is printed as the library gives it; the lines below may be fewer if an attachment
  // cannot be had.
  out.Line("attachments: " + std::to_string(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    const MimePart part = message.Attachment(i);
    if (!part) break;
    const PartInfo info = part.Describe();
    out.Line("  " + std::to_string(i) + "  " + PartLine(info) + "  (save-attachments writes " +
             AttachmentFileName(index, i, info.file_name, index_width, attachment_width) + ")");
  }
}

// Prints what is known at each stage, so size and kind are shown even for a message that cannot be
// read or parsed. A fault found later goes to stderr and makes the code kExitIncomplete.
int RunShow(const ShowOptions& options, StdOut& out) {
  Progress progress(ProgressModeForStderr(false), stderr);
  NamedMessage named;
  MessageRecord record;
  if (const int code = OpenNamedRecord(options, options.index, progress, out, &named, &record);
      code != kExitOk) {
    return code;
  }
  const std::uint64_t index = named.index;
  // Same width rule as in save-attachments: the folder's message count and 5.
  const int index_width = IndexWidth(named.opening.folder.size(), 5);
  out.Line("message " + std::to_string(index) + " of " + Printable(options.folder));
  out.Line("size: " + Count(named.message.size(), "byte", "bytes"));
  const std::string kind = tabrix::KindName(record.kind);
  out.Line("kind: " + (record.freed()
                           ? kind + " (a deleted message: the first 4 bytes of every 512 "
                                    "were overwritten when it was deleted)"
                           : kind));
  if (!record.read_status.ok()) {
    // Output is settled before the complaint, so the lines above are out first. If stdout itself
    // failed, that ends the run and the read failure is not added.
    if (!StdoutWritten(out, progress)) return kExitIncomplete;
    progress.Complain("message " + std::to_string(index) +
                      " cannot be read: " + ReadFailure(record.read_status));
    return kExitIncomplete;
  }
  // As extract writes it: a deleted message with its lost bytes repaired.
  const std::string_view bytes = record.bytes->written();
  // Has to come before Parse: without the library the header is read by the tool's own code, and
  // that counts as a full success for such a build.
  if (!HasMimeLibrary()) {
    ShowPlainHeaders(out, bytes);
    out.Line(
        "parts: not listed (this build of tabrix has no MIME library; `tabrix cat` gives "
        "the raw bytes)");
    return StdoutWritten(out, progress) ? kExitOk : kExitIncomplete;
  }
  const MimeMessage parsed = MimeMessage::Parse(bytes);
  if (!parsed.parsed()) {
    if (!StdoutWritten(out, progress)) return kExitIncomplete;
    progress.Complain("message " + std::to_string(index) +
                      " cannot be parsed by the MIME library; `tabrix cat` gives its raw bytes");
    return kExitIncomplete;
  }
  out.Line("headers:");
  ShowHeaders(out, parsed, "  ", DeclaredCharset(bytes));
  EndIfInterrupted(out);
  out.Line("parts (leaves, depth first):");
  ShowParts(out, parsed, "", 0);
  // Told twice on purpose: here beside the parts list, and again on stderr after the output is
  // written, where it also lowers the exit code.
  const std::optional<std::string> unreached = UnreachedParts(parsed, bytes);
  if (unreached) out.Line("  (" + *unreached + ")");
  EndIfInterrupted(out);
  ShowAttachments(out, parsed, index, index_width);
  if (!StdoutWritten(out, progress)) return kExitIncomplete;
  if (unreached) {
    progress.Complain("message " + std::to_string(index) + ": " + *unreached);
    return kExitIncomplete;
  }
  return kExitOk;
}

class ShowCommand final : public Command {
 public:
  const char* name() const override { return "show"; }
  const char* help() const override {
#ifdef TABRIX_WITH_MIME
    return "Shows one message: size, kind, header fields, MIME parts and attachments; with "
           "--text its readable text instead.";
#else
    return "Shows one message: size, kind and its header's main fields (this build has no "
           "MIME library to list its parts).";
#endif
  }
  void Declare(OptionList& list) override {
    DeclareFolder(list, options_);
    list.Argument("INDEX", &options_.index, kIndexHelp);
#ifdef TABRIX_WITH_MIME
    // Declared only in builds with the MIME library, matching the condition around RunShowText in
    // Run; the two must stay in step.
    list.Flag("--text", &options_.text,
              "the message's readable text instead, decoded to UTF-8 (its first text/plain "
              "part, else its text/html reduced to text)");
#endif
  }
  int Run(StdOut& out) override {
#ifdef TABRIX_WITH_MIME
    // The text view replaces the whole listing: RunShow is not called, and the exit code is
    // RunShowText's own.
    if (options_.text) return RunShowText(options_, out);
#endif
    return RunShow(options_, out);
  }

 private:
  ShowOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeShowCommand() { return std::make_unique<ShowCommand>(); }

}  // namespace tabrix_cli
