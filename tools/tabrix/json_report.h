// The --json documents of `list` and `extract`. Kept in one file so that the
// JSON library is compiled once.
#ifndef TABRIX_TOOLS_TABRIX_JSON_REPORT_H_
#define TABRIX_TOOLS_TABRIX_JSON_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "message_summary.h"

namespace tabrix_cli {

struct ListEntry {
  bool opened = false;
  std::string error;       // when not opened
  MessageSummary summary;  // index always; the rest when opened
};

// {"folder", "found", "opened", "messages": [...]}. An opened message:
// {"index", "opened": true, "size", "fixed_block", "parsed", "date" (ISO
// 8601), "date_unix", "from", "from_name", "from_address", "subject"}, absent
// values null; one that is not: {"index", "opened": false, "error"}.
std::string ListJson(const std::string& folder, const std::vector<ListEntry>& entries);

struct ExtractEntry {
  std::uint32_t index = 0;
  bool written = false;
  std::string error;       // when not written
  std::uint64_t size = 0;  // when written
  bool fixed_block = false;
  std::optional<std::string> file;  // the .eml, when written to a directory
};

struct ExtractReport {
  std::string folder;
  std::uint32_t found = 0;
  std::uint32_t written = 0;
  std::uint32_t not_opened = 0;
  std::uint32_t not_read = 0;
  std::optional<std::string> directory;
  std::optional<std::string> mbox;
  std::optional<std::string> stopped;  // why the run stopped early
  std::vector<std::string> left_incomplete;
  std::vector<ExtractEntry> messages;
};

std::string ExtractJson(const ExtractReport& report);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_JSON_REPORT_H_
