/*
 * Builds the JSON text for a listing and for an extraction. Both take one entry per message,
 * choose a full or an error-only object by whether the message succeeded, and pass the finished
 * document through one dump step. Values that may be absent go through a shared helper, so their
 * keys stay in the output.
 */
#include "json_report.h"

#include <nlohmann/json.hpp>

#include "text_format.h"

namespace tabrix_cli {
namespace {

using Json = nlohmann::ordered_json;

// An absent value becomes an explicit null, so a reader can tell it from an empty string.
template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Header text may hold bytes that are not UTF-8: they become U+FFFD.
std::string Dump(const Json& json) {
  // With the strict handler one bad byte would throw and lose the whole document. The false leaves
  // valid non-ASCII text unescaped.
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json SummaryJson(const MessageSummary& s) {
  Json out;
  out["index"] = s.index;
  out["opened"] = true;
  out["size"] = s.size;
  out["fixed_block"] = s.fixed_block;
  out["parsed"] = s.parsed;
  // IsoDate may itself give nothing, so "date" can be null while "date_unix" holds a number.
  out["date"] = s.date ? OrNull(IsoDate(*s.date)) : Json(nullptr);
  out["date_unix"] = s.date ? Json(s.date->unix_time) : Json(nullptr);
  out["from"] = OrNull(s.from);
  out["from_name"] = OrNull(s.from_name);
  out["from_address"] = OrNull(s.from_address);
  out["subject"] = OrNull(s.subject);
  return out;
}

}  // namespace

std::string ListJson(const std::string& folder, const std::vector<ListEntry>& entries) {
  Json messages = Json::array();
  std::uint32_t opened = 0;
  for (const ListEntry& entry : entries) {
    if (entry.opened) {
      ++opened;
      messages.push_back(SummaryJson(entry.summary));
    } else {
      // A braced list of pairs that each begin with a string becomes an object, not an array.
      messages.push_back(
          Json{{"index", entry.summary.index}, {"opened", false}, {"error", entry.error}});
    }
  }
  // With three entries of which one failed, found is 3, opened is 2 and messages holds 3 objects.
  return Dump(Json{{"folder", folder},
                   {"found", entries.size()},
                   {"opened", opened},
                   {"messages", std::move(messages)}});
}

std::string ExtractJson(const ExtractReport& report) {
  Json messages = Json::array();
  for (const ExtractEntry& e : report.messages) {
    if (!e.written) {
      messages.push_back(Json{{"index", e.index}, {"written", false}, {"error", e.error}});
      continue;
    }
    messages.push_back(Json{{"index", e.index},
                            {"written", true},
                            {"size", e.size},
                            {"fixed_block", e.fixed_block},
                            {"file", OrNull(e.file)}});
  }
  // The totals are copied from the report, not counted from the loop above, so whoever fills it
  // must keep them in step with its messages. Keys print in the order they are assigned.
  Json out;
  out["folder"] = report.folder;
  out["found"] = report.found;
  out["written"] = report.written;
  out["not_opened"] = report.not_opened;
  out["not_read"] = report.not_read;
  out["directory"] = OrNull(report.directory);
  out["mbox"] = OrNull(report.mbox);
  out["stopped"] = OrNull(report.stopped);
  out["left_incomplete"] = report.left_incomplete;
  out["messages"] = std::move(messages);
  return Dump(out);
}

}  // namespace tabrix_cli
