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

using Json = nlohmann::ordered_json;

// What a way in adds to the document of the run (a disk image: where each
// folder and message lies on the media, the image's hashes). The document
// keeps the shape of the others; it only gains fields.
class JsonExtras {
 public:
  virtual ~JsonExtras() = default;
  // The run's command ("image").
  virtual std::string Command() const = 0;
  // Members of the run's document before its folders, and after them.
  virtual Json RunHead() const { return Json::object(); }
  virtual Json RunTail() const { return Json::object(); }
  // Members of a folder's document before its messages.
  virtual Json FolderHead(const RunReport&) const { return Json::object(); }
  // Fields of one message's description, in the folder whose report's
  // `folder` is given.
  virtual void Message(const std::string& /*folder*/, const ReportEntry&, Json*) const {}
};

// One document on standard output, printed as the run goes: a single
// folder's, or a store run's {"schema", "command", "folders": [each
// folder's document], "found", "fragments", "written" and
// "skipped_duplicates" (extract), "not_folders": [{"path", "why"}],
// "errors"}. A folder's members known before its messages come before
// "messages", its counts and outputs after them.
class JsonPrinter final : public RecordPrinter {
 public:
  // `extras` (may be null) outlives the printer.
  explicit JsonPrinter(StdOut& out, const JsonExtras* extras = nullptr);
  ~JsonPrinter() override;
  void BeginFolder(const RunReport& folder, bool single, std::uint64_t count) override;
  void Entry(const ReportEntry& entry) override;
  void EndFolder(const RunReport& folder) override;
  void End(const RunEnd& end) override;

 private:
  class Document;
  void BeginRun();

  const JsonExtras* extras_;
  std::unique_ptr<Document> document_;
  std::string command_;
  bool extract_ = false;
  bool single_ = true;
  bool begun_ = false;        // the run's document is open
  bool done_single_ = false;  // a single folder's document is printed
  Json folder_head_;
  std::string folder_;  // the report's name of the folder in hand
  Tally tally_;         // of the run
  FoundCounts found_;   // what its scans found
};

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
