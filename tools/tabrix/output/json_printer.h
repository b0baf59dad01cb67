// The --json documents of `list` and `extract`, and the one a failed command
// prints instead. Every message is described by one function, so a field
// added there appears in both documents. The schema is in the README.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_JSON_PRINTER_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_JSON_PRINTER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/run_report.h"

namespace tabrix_cli {

// The documents' version: a later one only adds fields.
inline constexpr int kJsonSchema = 1;

std::string RunJson(const RunReport& report);


// A run over several folders: {"command", "folders": [the RunJson object of
// each], "not_folders": [{"path", "why"}], "errors": [...], "found",
// "fragments", "written" (extract), "skipped_duplicates" (extract)}.
std::string StoreJson(const std::string& command, const std::vector<RunReport>& folders,
                      const std::vector<OtherFile>& others, const std::vector<std::string>& errors,
                      std::uint32_t skipped_duplicates);

// {"command", "folder", "error": {"exit_code", "message"}}: what --json
// prints when the command fails before it has a folder to report on.
std::string ErrorJson(const std::string& command, const std::string& folder, int exit_code,
                      const std::string& message);

// With `json`, the error document for the last complaint on standard
// output. Returns `exit_code`.
int FailWithJson(bool json, const std::string& command, const std::string& folder, int exit_code);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_JSON_PRINTER_H_
