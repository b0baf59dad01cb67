// Several printers fed one run's entries as one: the JSON document and the
// examiner's reports of the same messages, in the same order.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_PRINTER_FAN_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_PRINTER_FAN_H_

#include <vector>

#include "output/record_printer.h"

namespace tabrix_cli {

class PrinterFan final : public RecordPrinter {
 public:
  // `printer` outlives the fan.
  void Add(RecordPrinter* printer) { printers_.push_back(printer); }
  bool empty() const { return printers_.empty(); }

  void BeginFolder(const RunReport& folder, bool single, std::uint64_t count) override {
    for (RecordPrinter* p : printers_) p->BeginFolder(folder, single, count);
  }
  void Entry(const ReportEntry& entry) override {
    for (RecordPrinter* p : printers_) p->Entry(entry);
  }
  void EndFolder(const RunReport& folder) override {
    for (RecordPrinter* p : printers_) p->EndFolder(folder);
  }
  void End(const RunEnd& end) override {
    for (RecordPrinter* p : printers_) p->End(end);
  }

 private:
  std::vector<RecordPrinter*> printers_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_PRINTER_FAN_H_
