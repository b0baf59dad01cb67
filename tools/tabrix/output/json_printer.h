// The --json documents of `list` and `extract`, and the one a failed command
// prints instead. Every message is described by one function, so a field
// added there appears in both documents. The schema is in the README;
// fields are only ever added.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_JSON_PRINTER_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_JSON_PRINTER_H_

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/reporter.h"
#include "cli/std_out.h"
#include "output/record_printer.h"

namespace tabrix_cli {

// The documents' version: a later one only adds fields.
inline constexpr int kJsonSchema = 1;

// One document on standard output at the end: a single folder's, or a
// store run's {"command", "found", "fragments", "written" and
// "skipped_duplicates" (extract), "not_folders": [{"path", "why"}],
// "errors", "folders": [each folder's document]}.
class JsonPrinter final : public RecordPrinter {
 public:
  explicit JsonPrinter(StdOut& out);
  ~JsonPrinter() override;
  void BeginFolder(const RunReport& folder, bool single, std::uint64_t count) override;
  void Entry(const ReportEntry& entry) override;
  void EndFolder(const RunReport& folder) override;
  void End(const RunEnd& end) override;

 private:
  struct Document;
  StdOut& out_;
  std::unique_ptr<Document> document_;
};

using Json = nlohmann::ordered_json;

// One message's description in both documents (the extract fields with
// `extract`), and a folder's document without its messages: for a document
// of another command that keeps their shape.
Json MessageJson(const ReportEntry& entry, bool extract);
Json FolderFactsJson(const RunReport& report);
// As the documents are printed: indented by 2, bytes that are not UTF-8
// as U+FFFD.
std::string DumpJson(const Json& json);

// {"schema", "command", "folder", "error": {"exit_code", "message"}}: what
// --json prints when the command fails before it has a folder to report on.
std::string ErrorJson(const std::string& command, const std::string& folder, int exit_code,
                      const std::string& message);

// With `json`, the error document for the reporter's last complaint on
// standard output. Returns `exit_code`.
int FailWithJson(bool json, StdOut& out, const Reporter& reporter, const std::string& command,
                 const std::string& folder, int exit_code);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_JSON_PRINTER_H_
