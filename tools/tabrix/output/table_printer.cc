/*
 * Turns each entry into one line of text whose leading columns keep fixed widths, so that rows
 * line up under the heading. BeginFolder has to run before that folder's Entry calls: it works out
 * the index width that the heading and every row then share. TableRow keeps no state and takes
 * that width as an argument.
 */
#include "output/table_printer.h"

#include <cstdio>
#include <optional>

#include "cli/terminal_text.h"
#include "mail/mail_date.h"
#include "output/file_names.h"
#include "repair/damage_marks.h"

namespace tabrix_cli {
namespace {

// Columns of the table, in terminal columns.
constexpr std::size_t kKindWidth = 12;
constexpr std::size_t kDamageWidth = 24;
constexpr std::size_t kDateWidth = 25;
constexpr std::size_t kFromWidth = 32;
// The last column: nothing follows it, so HeadRow prints its title bare.
constexpr std::size_t kSubjectWidth = 60;

// Both widths are minimums: with an index width of 5, "7" and "1234" give 5 + 2 + 10 + 2 = 19
// columns, while a longer number pushes the rest of its row to the right.
std::string Head(const std::string& index, const std::string& size, int index_width) {
  char head[64];
  std::snprintf(head, sizeof head, "%*s  %10s  ", index_width, index.c_str(), size.c_str());
  return head;
}

std::string HeadRow(int index_width) {
  return Head("INDEX", "SIZE", index_width) + FitWidth("KIND", kKindWidth, true) + "  " +
         FitWidth("DAMAGE", kDamageWidth, true) + "  " + FitWidth("DATE", kDateWidth, true) + "  " +
         FitWidth("FROM", kFromWidth, true) + "  SUBJECT";
}

}  // namespace

// The checks run from the least readable record to the most. Each early return puts a reason in
// place of the columns that cannot be filled, so the date, sender and subject are reached only for
// a parsed header.
std::string TableRow(const ReportEntry& entry, int index_width) {
  const MessageRecord& r = entry.record;
  const MessageSummary& s = r.summary;
  const std::string kind = tabrix::KindName(r.kind);
  if (!r.opened()) {
    return Head(std::to_string(s.index), "-", index_width) + FitWidth(kind, kKindWidth, true) +
           "  " +
           (r.state == RecordState::kFragment ? "a chain whose start is lost (extract skips it)"
                                              : "cannot be opened: " + r.error.value_or(""));
  }
  std::string row = Head(std::to_string(s.index), std::to_string(s.size), index_width) +
                    FitWidth(kind, kKindWidth, true) + "  ";
  if (r.state == RecordState::kEmpty) return row + "(no bytes: nothing to extract)";
  if (entry.error()) return row + "(" + *entry.error() + ")";
  row += FitWidth(DamageText(r.marks, r.unclosed_mime), kDamageWidth, true) + "  ";
  if (!s.parsed) {
    return row + (s.freed ? "(deleted: its header could not be parsed; extract still "
                            "writes it)"
                          : "(the MIME library cannot parse its header)");
  }
  // A missing date and one that ReadableDate cannot put in words both end up as "-".
  std::optional<std::string> date = s.date ? ReadableDate(s.date->when) : std::nullopt;
  row += FitWidth(date.value_or("-"), kDateWidth, true) + "  " +
         FitWidth(Printable(s.from.value_or("-")), kFromWidth, true) + "  " +
         FitWidth(Printable(s.subject.value_or("-")), kSubjectWidth, false);
  return row;
}

void TablePrinter::BeginFolder(const RunReport& folder, bool single, std::uint64_t count) {
  if (!single) {
    if (folders_ > 0) out_.Line("");
    out_.Line("FOLDER " + Printable(folder.folder));
  }
  ++folders_;
  index_width_ = IndexWidth(count, 5);
  out_.Line(HeadRow(index_width_));
}

void TablePrinter::Entry(const ReportEntry& entry) { out_.Line(TableRow(entry, index_width_)); }

}  // namespace tabrix_cli
