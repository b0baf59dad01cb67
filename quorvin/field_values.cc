/*
 * Turns the text of a header field into values: RawFieldValue trims what follows the colon, and
 * the parameter and date readers take such raw text, unfold it and hand it to GMime's parsers.
 * Parsed results are copied out before the GMime or GLib object behind them is released, so
 * callers get plain strings and numbers.
 */
#include "field_values.h"

#include <gmime/gmime.h>

#include <cstring>

#include "gobject_ref.h"
#include "utf8.h"

namespace quorvin {
namespace {

void AppendParameters(GMimeParamList* list, std::vector<Parameter>& out) {
  if (list == nullptr) return;
  const int count = g_mime_param_list_length(list);
  for (int i = 0; i < count; ++i) {
    GMimeParam* param = g_mime_param_list_get_parameter_at(list, i);
    if (param == nullptr) continue;
    out.push_back({Utf8(g_mime_param_get_name(param)), Utf8(g_mime_param_get_value(param))});
  }
}

}  // namespace

std::string RawFieldValue(const char* raw) {
  if (raw == nullptr) return {};
  std::size_t begin = 0;
  std::size_t end = std::strlen(raw);
  while (begin < end && (raw[begin] == ' ' || raw[begin] == '\t')) ++begin;
  // The LF goes first because it hides the CR: for " \tHi\r\n" begin is 2 and end steps 6, 5, 4,
  // leaving "Hi". Only one line break is dropped.
  if (end > begin && raw[end - 1] == '\n') --end;
  if (end > begin && raw[end - 1] == '\r') --end;
  return std::string(raw + begin, end - begin);
}

std::string Unfolded(const std::string& raw) {
  GText unfolded(g_mime_utils_header_unfold(raw.c_str()));
  return unfolded ? std::string(unfolded.get()) : std::string();
}

std::vector<Parameter> StructuredParameters(const std::string& field_name,
                                            const std::string& raw) {
  std::vector<Parameter> result;
  const bool content_type = SameName(field_name.c_str(), "Content-Type");
  if (!content_type && !SameName(field_name.c_str(), "Content-Disposition")) return result;
  const std::string value = Unfolded(raw);
  if (content_type) {
    GRef<GMimeContentType> type(g_mime_content_type_parse(nullptr, value.c_str()));
    // The list belongs to type, so its entries are copied before the GRef lets go.
    if (type) AppendParameters(g_mime_content_type_get_parameters(type.get()), result);
  } else {
    GRef<GMimeContentDisposition> disposition(
        g_mime_content_disposition_parse(nullptr, value.c_str()));
    if (disposition) {
      AppendParameters(g_mime_content_disposition_get_parameters(disposition.get()), result);
    }
  }
  return result;
}

// Both pointers must be non-null and are written only on success; "Thu, 1 Jan 1970 02:00:00 +0200"
// gives 0 and 120.
bool ParseDate(const std::string& raw, std::int64_t* unix_time, int* zone_minutes) {
  GDateTime* date = g_mime_utils_header_decode_date(Unfolded(raw).c_str());
  if (date == nullptr) return false;
  *unix_time = g_date_time_to_unix(date);
  *zone_minutes = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE);
  g_date_time_unref(date);
  return true;
}

bool IsAddressField(const std::string& field_name) {
  static const char* const kNames[] = {"From", "To", "Cc", "Bcc", "Reply-To", "Sender"};
  for (const char* name : kNames) {
    if (SameName(field_name.c_str(), name)) return true;
  }
  return false;
}

}  // namespace quorvin
