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
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "output/file_names.h"
#include "output/json_printer.h"
#include "output/json_printer.h"
#include "output/run_words.h"
#include "repair/damage_marks.h"
#include "run/named_message.h"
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

int ListOneFolder(const ListOptions& options, Progress& progress) {
  const std::string& path = options.paths.front();
  FolderFacts facts;
  if (!OpenFolder(path, KindAsked(options.as), progress, &facts)) {
    return FailWithJson(options.json, "list", path, kExitFolder);
  }
  progress.Clear();
  RunDuplicates duplicates;
  FolderListing listing{RecordReader(&duplicates, ""), RunReport{}};
  listing.report.command = "list";
  listing.report.folder = path;
  listing.report.read_as = tabrix::KindName(facts.kind);
  listing.report.file_size = facts.file.size;
  listing.report.scanned = facts.folder.summary().scanned;
  listing.reader.WatchForCut(path, facts.file);
  SessionSource source(facts.folder, ForList(options));
  ListMessages(source, facts.folder.size(), options.json, &listing);
  if (options.json) StdOut::Get().Line(RunJson(listing.report));
  if (!StdoutWritten(progress)) return kExitIncomplete;
  progress.Note(FolderSummary(listing.reader));
  return listing.reader.failed() > 0 ? kExitIncomplete : kExitOk;
}

int ListStore(const ListOptions& options, const Store& store, Progress& progress) {
  StdOut& out = StdOut::Get();
  std::vector<OtherFile> others;
  for (const StoreOther& other : store.others) others.push_back({other.path, other.why});
  StoreReader reader(store.folders, ReaderOptions(options, ForList(options)));
  RunDuplicates duplicates;
  std::vector<RunReport> reports;
  std::uint64_t read = 0, messages = 0, fragments = 0, empty = 0, failed = 0, failed_folders = 0;
  for (std::size_t i = 0; i < store.folders.size() && !out.failed(); ++i) {
    const StoreFolder& folder = store.folders[i];
    const FolderOpening opening = reader.Open(i);
    EndIfInterrupted();
    tabrix::FolderKind kind;
    const FolderOutcome outcome = JudgeStoreFolder(folder, opening, progress, &others, &kind);
    if (outcome == FolderOutcome::kFailed) ++failed_folders;
    if (outcome != FolderOutcome::kRead) continue;
    ++read;
    FolderListing listing{RecordReader(&duplicates, folder.path), RunReport{}};
    listing.report.command = "list";
    listing.report.folder = folder.path;
    listing.report.read_as = tabrix::KindName(kind);
    if (!options.json) {
      if (read > 1) out.Line("");
      out.Line("FOLDER " + Printable(folder.path));
    }
    StoreSource source(reader, i);
    ListMessages(source, opening.count, options.json, &listing);
    progress.Note(FolderPrefix(folder) + FolderSummary(listing.reader));
    messages += listing.reader.messages();
    fragments += listing.reader.fragments();
    empty += listing.reader.empty();
    failed += listing.reader.failed();
    if (options.json) reports.push_back(std::move(listing.report));
  }
  if (options.json) {
    std::vector<std::string> errors;
    out.Line(StoreJson("list", reports, others, errors, 0));
  }
  if (!StdoutWritten(progress)) return kExitIncomplete;
  NameOtherFiles(others, progress);
  std::string summary =
      Count(read, "folder", "folders") + ": " + FoundWords(messages, fragments, empty);
  if (failed > 0) summary += ", " + std::to_string(failed) + " could not be read";
  if (failed_folders > 0) {
    summary += ", " + Count(failed_folders, "folder", "folders") + " could not be opened";
  }
  summary += OtherFilesWords(others);
  progress.Note(summary);
  if (read == 0 && failed_folders > 0) return kExitFolder;
  return failed > 0 || failed_folders > 0 ? kExitIncomplete : kExitOk;
}

}  // namespace

int RunList(const ListOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  StorePlan plan;
  const std::string shown = options.paths.empty() ? "" : options.paths.front();
  if (const int code = PlanStore(options, progress, &plan); code != kExitOk) {
    return FailWithJson(options.json, "list", shown, code);
  }
  if (plan.single) return ListOneFolder(options, progress);
  return ListStore(options, plan.store, progress);
}

}  // namespace tabrix_cli
