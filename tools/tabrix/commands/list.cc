// tabrix list: one line (or one JSON object) per message found.
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/common.h"
#include "commands/message_records.h"
#include "exit_codes.h"
#include "json_report.h"
#include "std_out.h"
#include "text_format.h"

namespace tabrix_cli {
namespace {

// Columns of the table, in terminal columns.
constexpr std::size_t kKindWidth = 12;
constexpr std::size_t kDateWidth = 25;
constexpr std::size_t kFromWidth = 32;
constexpr std::size_t kSubjectWidth = 60;

std::string Head(const std::string& index, const std::string& size, int index_width) {
  char head[64];
  std::snprintf(head, sizeof head, "%*s  %10s  ", index_width, index.c_str(), size.c_str());
  return head;
}

std::string Row(const MessageRecord& r, int index_width) {
  const MessageSummary& s = r.summary;
  if (!r.opened) {
    return Head(std::to_string(s.index), "-", index_width) + FitWidth(r.kind, kKindWidth, true) +
           "  " +
           (r.kind == "fragment" ? "a chain whose start is lost (extract skips it)"
                                 : "cannot be opened: " + r.error.value_or(""));
  }
  std::string row = Head(std::to_string(s.index), std::to_string(s.size), index_width) +
                    FitWidth(r.kind, kKindWidth, true) + "  ";
  if (r.error) return row + "(" + *r.error + ")";
  if (!s.parsed) {
    return row + (s.fixed_block ? "(deleted: its header could not be parsed; extract still "
                                  "writes it)"
                                : "(the MIME library cannot parse its header)");
  }
  std::optional<std::string> date = s.date ? ReadableDate(*s.date) : std::nullopt;
  row += FitWidth(date.value_or("-"), kDateWidth, true) + "  " +
         FitWidth(Printable(s.from.value_or("-")), kFromWidth, true) + "  " +
         FitWidth(Printable(s.subject.value_or("-")), kSubjectWidth, false);
  if (r.duplicate_of) row += "  (same bytes as " + std::to_string(*r.duplicate_of) + ")";
  return row;
}

}  // namespace

int RunList(const ListOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  FolderSession session;
  FolderFacts facts;
  if (!OpenFolder(session, options, progress, &facts)) {
    return FailWithJson(options.json, "list", options.folder, kExitFolder);
  }
  progress.Clear();

  StdOut& out = StdOut::Get();
  const std::uint32_t count = session.message_count();
  const int index_width = IndexWidth(count, 5);
  if (!options.json) {
    out.Line(Head("INDEX", "SIZE", index_width) + FitWidth("KIND", kKindWidth, true) + "  " +
             FitWidth("DATE", kDateWidth, true) + "  " + FitWidth("FROM", kFromWidth, true) +
             "  SUBJECT");
  }
  RecordReader reader(session, facts.kind);
  RunReport report;
  report.command = "list";
  report.folder = options.folder;
  report.read_as = facts.kind == FolderKind::kMbx ? "mbx" : "dbx";
  for (std::uint32_t i = 0; i < count && !out.failed(); ++i) {
    EndIfInterrupted();
    MessageRecord record = reader.Read(i);
    if (options.json) {
      report.messages.push_back(std::move(record));
    } else {
      out.Line(Row(record, index_width));
    }
  }
  if (options.json) out.Line(RunJson(report));
  if (!StdoutWritten(progress)) return kExitIncomplete;
  std::string summary = FoundWords(reader.messages(), reader.fragments());
  if (reader.failed() > 0) summary += ", " + std::to_string(reader.failed()) + " could not be read";
  progress.Note(summary);
  return reader.failed() > 0 ? kExitIncomplete : kExitOk;
}

}  // namespace tabrix_cli
