// The run's records as the commands settle and print them: the counts kept
// in one place, the two printers of the same entries, and a run that tells
// what went wrong only through the reporter it is given.
#include "run/run_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/reporter.h"
#include "output/json_printer.h"
#include "output/table_printer.h"
#include "run/folder_walk.h"
#include "run/store_plan.h"
#include "support/temp_files.h"

namespace tabrix_cli {
namespace {

// Gives an entry with just enough set to be counted and printed. The index goes into both the
// record and its summary, and each state but kMail also gets an error text, so a test that needs a
// failed mail entry sets failure itself.
ReportEntry Entry(std::uint64_t index, tabrix::MessageKind kind, RecordState state) {
  ReportEntry entry;
  entry.record.index = index;
  entry.record.summary.index = index;
  entry.record.kind = kind;
  entry.record.state = state;
  if (state != RecordState::kMail) entry.record.error = "why";
  return entry;
}

// Mail, failed, fragments and empty split the entries without overlap: 3 + 5 + 1 + 1 = 10. The
// other counts lie across that split: resumed is part of written, and skipped is part of mail.
TEST(Tally, CountsEachEntryOnceByWhatBecameOfIt) {
  using tabrix::MessageKind;
  ReportEntry written = Entry(0, MessageKind::kBlocks, RecordState::kMail);
  written.written = true;
  ReportEntry kept = Entry(1, MessageKind::kRecord, RecordState::kMail);
  kept.written = true;
  kept.resumed = true;
  ReportEntry refused = Entry(2, MessageKind::kBlocks, RecordState::kMail);
  // The record itself is sound mail; the failure text alone moves the entry from mail to failed.
  refused.failure = "it differs";
  ReportEntry skipped = Entry(3, MessageKind::kFreedBlocks, RecordState::kMail);
  // A set kept_copy marks the entry as skipped. It is not written, yet it still counts as mail
  // because nothing went wrong with it.
  skipped.kept_copy = CopyRef{std::nullopt, 0};
  const std::vector<ReportEntry> entries = {
      written,
      kept,
      refused,
      skipped,
      Entry(4, MessageKind::kFragment, RecordState::kFragment),
      Entry(5, MessageKind::kUnopenable, RecordState::kUnopenable),
      Entry(6, MessageKind::kEmpty, RecordState::kEmpty),
      Entry(7, MessageKind::kRecord, RecordState::kUnreadable),
      Entry(8, MessageKind::kRecord, RecordState::kAllZeros),
      Entry(9, MessageKind::kBlocks, RecordState::kCutAway),
  };
  Tally tally;
  for (const ReportEntry& e : entries) tally.Count(e);
  EXPECT_EQ(tally.entries, 10u);
  EXPECT_EQ(tally.opened, 8u);  // all but the fragment and the unopenable chain
  EXPECT_EQ(tally.fragments, 1u);
  EXPECT_EQ(tally.empty, 1u);
  EXPECT_EQ(tally.mail, 3u);    // written, kept, skipped: no failure among them
  EXPECT_EQ(tally.failed, 5u);  // refused, unopenable, unreadable, zeros, cut away
  EXPECT_EQ(tally.written, 2u);
  EXPECT_EQ(tally.resumed, 1u);
  EXPECT_EQ(tally.skipped, 1u);
  // Added twice to an empty tally, so that a += which assigns instead of adding would show 5 and
  // not 10.
  Tally sum;
  sum += tally;
  sum += tally;
  EXPECT_EQ(sum.failed, 10u);
}

// What the printers wrote to standard output.
std::string Printed(RecordPrinter& printer, const RunReport& report,
                    const std::vector<ReportEntry>& entries, StdOut& out) {
  testing::internal::CaptureStdout();
  // The calls follow the order of a run with one folder: begin, the entries, the folder's end, the
  // run's end. A printer may build its output across them, as a JSON document needs its closing
  // part, so none can be left out.
  printer.BeginFolder(report, true, entries.size());
  for (const ReportEntry& e : entries) printer.Entry(e);
  printer.EndFolder(report);
  printer.End(RunEnd{});
  // Must come before the capture ends: text still held in out would be missing from this result
  // and turn up in the next capture.
  out.Flush();
  return testing::internal::GetCapturedStdout();
}

TEST(Printers, TheTableAndTheJsonDocumentPrintTheSameEntries) {
  using tabrix::MessageKind;
  RunReport report;
  report.command = "list";
  report.folder = "f.dbx";
  ReportEntry mail = Entry(0, MessageKind::kBlocks, RecordState::kMail);
  mail.record.summary.size = 1200;
  mail.record.summary.parsed = true;
  mail.record.summary.subject = "Hello";
  mail.record.marks = {{0, 100, tabrix::DamageCause::kZeros, false}};
  const std::vector<ReportEntry> entries = {
      mail, Entry(1, MessageKind::kFragment, RecordState::kFragment),
      Entry(2, MessageKind::kRecord, RecordState::kAllZeros)};
  // The printers are handed the report with its totals, so the tally is filled before either runs.
  // Three entries with one fragment among them give the "found": 3 and "fragments": 1 looked for
  // below.
  for (const ReportEntry& e : entries) report.tally.Count(e);
  StdOut out;
  TablePrinter table(out);
  JsonPrinter json(out);
  const std::string text = Printed(table, report, entries, out);
  const std::string document = Printed(json, report, entries, out);
  // A row and an object per entry, in the same order.
  std::size_t row = 0, object = 0;
  // Both searches go on from the previous hit, so an entry printed out of order is not found. This
  // checks the order as well as the presence of each entry.
  for (const ReportEntry& e : entries) {
    const std::string kind = tabrix::KindName(e.record.kind);
    row = text.find("\n    " + std::to_string(e.record.index) + "  ", row);
    ASSERT_NE(row, std::string::npos) << text;
    EXPECT_NE(text.find(kind, row), std::string::npos);
    object = document.find("\"index\": " + std::to_string(e.record.index), object);
    ASSERT_NE(object, std::string::npos) << document;
    EXPECT_NE(document.find("\"kind\": \"" + kind + "\"", object), std::string::npos);
  }
  EXPECT_NE(text.find("zeros 100 B"), std::string::npos) << text;
  EXPECT_NE(document.find("\"found\": 3"), std::string::npos);
  EXPECT_NE(document.find("\"fragments\": 1"), std::string::npos);
}

// A reporter that keeps what it is told.
class Kept final : public Reporter {
 public:
  void Note(const std::string& text) override { lines.push_back(text); }
  // Progress calls are dropped, so lines holds notes alone and its size is the number of
  // complaints made.
  void Scan(int) override {}
  void ScanDone(std::uint64_t) override {}
  void Step(std::uint64_t, std::uint64_t, const std::string&) override {}
  void Clear() override {}
  std::vector<std::string> lines;
};

TEST(WalkFolders, TellsWhatWentWrongOnlyThroughTheReporterItIsGiven) {
  const testing_support::TempDir temp;
  const std::string root = temp.path();
  // Has the folder's extension but plain text inside, so the walk must judge it by its content.
  std::ofstream(root + "/notes.dbx") << "Dear diary,\nnothing happened.\n";
  StorePlan plan;
  plan.single = false;
  // The missing folder stands first, so the walk has to go on after a failure to reach the text
  // file.
  plan.store.folders = {
      {root + "/missing.dbx", tabrix::FolderKind::kDbx, "missing", {"missing"}, false, "", false, nullptr, ""},
      {root + "/notes.dbx", tabrix::FolderKind::kDbx, "notes", {"notes"}, false, "", false, nullptr, ""}};
  StoreReader::Options options;
  StoreReader reader(plan.store.folders, options);
  Kept reporter;
  int visited = 0;
  const WalkOutcome walk = WalkFolders(plan, reader, reporter, [&](const FolderVisit&) {
    ++visited;
    return true;
  });
  // Neither folder can be opened, so the visitor is not called. The missing one counts as failed;
  // the text file is listed under others with the reason and counts as no failure.
  EXPECT_EQ(visited, 0);
  EXPECT_EQ(walk.failed, 1u);
  ASSERT_EQ(walk.others.size(), 1u);
  EXPECT_NE(walk.others[0].why.find("a text file"), std::string::npos);
  // Exactly one note: the missing folder is complained about, the text file is not.
  ASSERT_EQ(reporter.lines.size(), 1u);
  EXPECT_NE(reporter.lines[0].find("tabrix: cannot open folder " + root + "/missing.dbx"),
            std::string::npos);
  // Kept does not store this itself: last_complaint comes from Reporter and must hold the system's
  // reason for the failed open.
  EXPECT_NE(reporter.last_complaint().find("No such file"), std::string::npos);
  ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
}  // namespace tabrix_cli
