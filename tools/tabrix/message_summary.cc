#include "message_summary.h"

#include "message_bytes.h"
#include "text_format.h"

namespace tabrix_cli {
namespace {

template <typename T>
nlohmann::ordered_json OrNull(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

MessageSummary Summarise(std::uint32_t index, CFolderMessage* message) {
  MessageSummary summary;
  summary.index = index;
  summary.size = MessageSize(message);
  summary.fixed_block = message->fixed_block;
  summary.parsed = EnsureParsed(message);
  if (!summary.parsed) return summary;
  summary.date = HeaderDate(message, "Date");
  summary.from = HeaderText(message, "From");
  summary.from_name = FirstDisplayName(message, "From");
  summary.from_address = FirstAddress(message, "From");
  summary.subject = HeaderText(message, "Subject");
  return summary;
}

nlohmann::ordered_json SummaryJson(const MessageSummary& summary) {
  nlohmann::ordered_json out;
  out["index"] = summary.index;
  out["size"] = summary.size;
  out["fixed_block"] = summary.fixed_block;
  out["parsed"] = summary.parsed;
  out["date"] = summary.date ? OrNull(IsoDate(*summary.date)) : nlohmann::ordered_json(nullptr);
  out["date_unix"] = summary.date ? nlohmann::ordered_json(summary.date->unix_time) : nullptr;
  out["from"] = OrNull(summary.from);
  out["from_name"] = OrNull(summary.from_name);
  out["from_address"] = OrNull(summary.from_address);
  out["subject"] = OrNull(summary.subject);
  return out;
}

}  // namespace tabrix_cli
