// tabrix list: one line (or one JSON object) per message found, for one
// folder or for every folder of a store.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "output/file_names.h"
#include "output/json_printer.h"
#include "output/run_words.h"
#include "repair/damage_marks.h"
#include "run/folder_walk.h"
#include "run/record_reader.h"
#include "run/store_plan.h"

namespace tabrix_cli {
namespace {

// Columns of the table, in terminal columns.
constexpr std::size_t kKindWidth = 12;
constexpr std::size_t kDamageWidth = 24;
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
  if (r.kind == "empty") return row + "(no bytes: nothing to extract)";
  if (r.error) return row + "(" + *r.error + ")";
  row += FitWidth(DamageText(r.damage), kDamageWidth, true) + "  ";
  if (!s.parsed) {
    return row + (s.fixed_block ? "(deleted: its header could not be parsed; extract still "
                                  "writes it)"
                                : "(the MIME library cannot parse its header)");
  }
  std::optional<std::string> date = s.date ? ReadableDate(*s.date) : std::nullopt;
  row += FitWidth(date.value_or("-"), kDateWidth, true) + "  " +
         FitWidth(Printable(s.from.value_or("-")), kFromWidth, true) + "  " +
         FitWidth(Printable(s.subject.value_or("-")), kSubjectWidth, false);
  return row;
}

std::string HeadRow(int index_width) {
  return Head("INDEX", "SIZE", index_width) + FitWidth("KIND", kKindWidth, true) + "  " +
         FitWidth("DAMAGE", kDamageWidth, true) + "  " + FitWidth("DATE", kDateWidth, true) + "  " +
         FitWidth("FROM", kFromWidth, true) + "  SUBJECT";
}

// The messages of one folder: rows, or records for the JSON document.
struct FolderListing {
  RecordReader reader;
  RunReport report;
};

void ListMessages(MessageSource& source, std::uint64_t count, bool json, FolderListing* listing) {
  StdOut& out = StdOut::Get();
  const int index_width = IndexWidth(count, 5);
  if (!json) out.Line(HeadRow(index_width));
  ReadMessage message;
  while (!out.failed() && source.Next(&message)) {
    EndIfInterrupted();
    MessageRecord record = listing->reader.Take(message);
    if (json) {
      listing->report.messages.push_back(std::move(record));
    } else {
      out.Line(Row(record, index_width));
    }
  }
}

std::string FolderSummary(const RecordReader& reader) {
  std::string summary = FoundWords(reader.messages(), reader.fragments(), reader.empty());
  if (reader.failed() > 0) summary += ", " + std::to_string(reader.failed()) + " could not be read";
  return summary;
}

// The table needs no digest; the JSON document reports it.
PrepareOptions ForList(const ListOptions& options) {
  PrepareOptions prepare;
  prepare.digest = options.json;
  prepare.damage = true;
  return prepare;
}

}  // namespace

int RunList(const ListOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  StdOut& out = StdOut::Get();
  StorePlan plan;
  const std::string shown = options.paths.empty() ? "" : options.paths.front();
  if (const int code = PlanStore(options, progress, &plan); code != kExitOk) {
    return FailWithJson(options.json, "list", shown, code);
  }
  StoreReader reader(plan.store.folders, ReaderOptions(options, ForList(options)));
  reader.SetWaitTick([&] { progress.Scan(reader.ScanPercentage()); });
  RunDuplicates duplicates;
  std::vector<RunReport> reports;
  std::uint64_t messages = 0, fragments = 0, empty = 0, failed = 0;
  std::uint64_t listed_folders = 0;
  std::vector<std::string> summaries;
  const WalkOutcome walk = WalkFolders(plan, reader, progress, [&](const FolderVisit& visit) {
    const std::string& path = visit.folder.path;
    FolderListing listing{RecordReader(&duplicates, plan.single ? "" : path), RunReport{}};
    listing.report.command = "list";
    listing.report.folder = path;
    listing.report.read_as = tabrix::KindName(visit.judgement.kind);
    listing.report.file_size = visit.opening.file->size;
    listing.report.scanned = visit.opening.folder.summary().scanned;
    listing.reader.WatchForCut(path, *visit.opening.file);
    if (plan.single) progress.Clear();
    if (!plan.single && !options.json) {
      if (listed_folders > 0) out.Line("");
      out.Line("FOLDER " + Printable(path));
    }
    ++listed_folders;
    ListMessages(visit.messages, visit.opening.folder.size(), options.json, &listing);
    if (!plan.single) progress.Note(FolderPrefix(visit.folder) + FolderSummary(listing.reader));
    summaries.push_back(FolderSummary(listing.reader));
    messages += listing.reader.messages();
    fragments += listing.reader.fragments();
    empty += listing.reader.empty();
    failed += listing.reader.failed();
    if (options.json) reports.push_back(std::move(listing.report));
    return !out.failed();
  });
  EndIfInterrupted();
  if (walk.refused) return FailWithJson(options.json, "list", shown, kExitFolder);
  if (options.json) {
    out.Line(plan.single ? RunJson(reports.front())
                         : StoreJson("list", reports, walk.others, {}, 0));
  }
  if (!StdoutWritten(progress)) return kExitIncomplete;
  if (plan.single) {
    progress.Note(summaries.front());
    return failed > 0 ? kExitIncomplete : kExitOk;
  }
  NameOtherFiles(walk.others, progress);
  std::string summary =
      Count(walk.read, "folder", "folders") + ": " + FoundWords(messages, fragments, empty);
  if (failed > 0) summary += ", " + std::to_string(failed) + " could not be read";
  if (walk.failed > 0) {
    summary += ", " + Count(walk.failed, "folder", "folders") + " could not be opened";
  }
  summary += OtherFilesWords(walk.others);
  progress.Note(summary);
  if (walk.read == 0 && walk.failed > 0) return kExitFolder;
  return failed > 0 || walk.failed > 0 ? kExitIncomplete : kExitOk;
}

}  // namespace tabrix_cli
