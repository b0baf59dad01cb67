#include "output/json_printer.h"

#include <nlohmann/json.hpp>

#include "cli/reporter.h"
#include "cli/std_out.h"
#include "mail/mail_date.h"
#include "repair/damage_marks.h"

namespace tabrix_cli {
namespace {

using Json = nlohmann::ordered_json;

template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Header text may hold bytes that are not UTF-8: they become U+FFFD.
std::string Dump(const Json& json) {
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

// A copy reference as two fields: `name` (the index) and `name_folder` (in
// a store run the folder's path, else null), so that the single-folder
// form stays the index alone.
void PutRef(Json& out, const std::string& name, const std::optional<CopyRef>& ref) {
  out[name] = ref ? Json(ref->index) : Json(nullptr);
  out[name + "_folder"] = ref && ref->folder ? Json(*ref->folder) : Json(nullptr);
}

Json DamageJson(const std::vector<tabrix::Damage>& marks) {
  Json out = Json::array();
  for (const tabrix::Damage& m : marks) {
    out.push_back(Json{{"position", m.position},
                       {"length", m.length},
                       {"cause", tabrix::CauseName(m.cause)},
                       {"known", m.known}});
  }
  return out;
}

Json SegmentsJson(const std::vector<tabrix::Segment>& segments) {
  Json out = Json::array();
  for (const tabrix::Segment& s : segments) {
    out.push_back(Json{{"offset", s.offset}, {"length", s.length}});
  }
  return out;
}

Json ChangesJson(const std::vector<ByteChange>& changes) {
  Json out = Json::array();
  for (const ByteChange& c : changes) {
    out.push_back(
        Json{{"position", c.position}, {"length", c.length}, {"text", c.text}, {"why", c.why}});
  }
  return out;
}

Json MessageJson(const MessageRecord& record, bool extract) {
  const MessageSummary& s = record.summary;
  Json out;
  out["index"] = s.index;
  out["kind"] = record.kind;
  out["opened"] = record.opened;
  if (record.opened) {
    out["size"] = s.size;
    out["sha256"] = OrNull(record.sha256);
    PutRef(out, "duplicate_of", record.duplicate_of);
    out["damage"] = DamageJson(record.damage);
    out["damage_text"] = record.sha256 ? Json(DamageText(record.damage)) : Json(nullptr);
    out["changes"] = ChangesJson(record.changes);
    out["fixed_block"] = s.fixed_block;
    out["parsed"] = s.parsed;
    out["message_id"] = OrNull(s.message_id);
    out["date"] = s.date ? OrNull(IsoDate(*s.date)) : Json(nullptr);
    out["date_unix"] = s.date ? Json(s.date->unix_time) : Json(nullptr);
    out["from"] = OrNull(s.from);
    out["from_name"] = OrNull(s.from_name);
    out["from_address"] = OrNull(s.from_address);
    out["subject"] = OrNull(s.subject);
    out["segments"] = SegmentsJson(record.segments);
  }
  if (extract) {
    out["written"] = record.written.value_or(false);
    out["resumed"] = record.resumed;
    out["file"] = OrNull(record.file);
    PutRef(out, "kept_copy", record.kept_copy);
  }
  out["error"] = OrNull(record.error);
  return out;
}

Json RunObject(const RunReport& report) {
  const bool extract = report.command == "extract";
  Json messages = Json::array();
  std::uint32_t opened = 0, fragments = 0, written = 0;
  for (const MessageRecord& record : report.messages) {
    opened += record.opened;
    fragments += record.kind == "fragment";
    written += record.written.value_or(false);
    messages.push_back(MessageJson(record, extract));
  }
  Json out;
  out["schema"] = kJsonSchema;
  out["command"] = report.command;
  out["folder"] = report.folder;
  out["read_as"] = report.read_as;
  out["file_size"] = report.file_size;
  out["scanned"] = report.scanned;
  out["found"] = report.messages.size();
  out["opened"] = opened;
  out["fragments"] = fragments;
  if (extract) {
    out["written"] = written;
    out["directory"] = OrNull(report.directory);
    out["mbox"] = OrNull(report.mbox);
    out["stopped"] = OrNull(report.stopped);
    out["left_incomplete"] = report.left_incomplete;
  }
  out["messages"] = std::move(messages);
  return out;
}

}  // namespace

std::string RunJson(const RunReport& report) { return Dump(RunObject(report)); }

std::string StoreJson(const std::string& command, const std::vector<RunReport>& folders,
                      const std::vector<OtherFile>& others, const std::vector<std::string>& errors,
                      std::uint32_t skipped_duplicates) {
  Json out;
  out["schema"] = kJsonSchema;
  out["command"] = command;
  Json list = Json::array();
  std::uint64_t found = 0, fragments = 0, written = 0;
  for (const RunReport& report : folders) {
    Json folder = RunObject(report);
    found += folder["found"].get<std::uint64_t>();
    fragments += folder["fragments"].get<std::uint64_t>();
    if (command == "extract") written += folder["written"].get<std::uint64_t>();
    list.push_back(std::move(folder));
  }
  out["found"] = found;
  out["fragments"] = fragments;
  if (command == "extract") {
    out["written"] = written;
    out["skipped_duplicates"] = skipped_duplicates;
  }
  Json not_folders = Json::array();
  for (const OtherFile& other : others) {
    not_folders.push_back(Json{{"path", other.path}, {"why", other.why}});
  }
  out["not_folders"] = std::move(not_folders);
  out["errors"] = errors;
  out["folders"] = std::move(list);
  return Dump(out);
}

std::string ErrorJson(const std::string& command, const std::string& folder, int exit_code,
                      const std::string& message) {
  return Dump(Json{{"schema", kJsonSchema},
                   {"command", command},
                   {"folder", folder},
                   {"error", Json{{"exit_code", exit_code}, {"message", message}}}});
}

int FailWithJson(bool json, const std::string& command, const std::string& folder, int exit_code) {
  if (json) {
    StdOut::Get().Line(ErrorJson(command, folder, exit_code, LastComplaint()));
    StdOut::Get().Flush();
  }
  return exit_code;
}

}  // namespace tabrix_cli
