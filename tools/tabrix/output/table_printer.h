// The table of `list`: a row per entry (index, size, kind, damage, date,
// from, subject), columns cut by display width; in a store run a table per
// folder under its name.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_TABLE_PRINTER_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_TABLE_PRINTER_H_

#include <string>

#include "cli/std_out.h"
#include "output/record_printer.h"

namespace tabrix_cli {

class TablePrinter final : public RecordPrinter {
 public:
  explicit TablePrinter(StdOut& out) : out_(out) {}
  void BeginFolder(const RunReport& folder, bool single, std::uint64_t count) override;
  void Entry(const ReportEntry& entry) override;
  void EndFolder(const RunReport&) override {}
  void End(const RunEnd&) override {}

 private:
  StdOut& out_;
  int index_width_ = 5;
  int folders_ = 0;
};

// One row of the table.
std::string TableRow(const ReportEntry& entry, int index_width);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_TABLE_PRINTER_H_
