#include "output/json_printer.h"

#include <nlohmann/json.hpp>

#include "cli/reporter.h"
#include "cli/std_out.h"
#include "mail/mail_date.h"
#include "repair/damage_marks.h"

namespace tabrix_cli {
namespace {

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

Json EvidenceList(std::uint32_t evidence) {
  Json out = Json::array();
  for (std::uint32_t bit = 1; bit != 0 && bit <= evidence; bit <<= 1) {
    if ((evidence & bit) != 0) out.push_back(tabrix::EvidenceText(bit));
  }
  return out;
}

Json DamageJson(const std::vector<tabrix::Damage>& marks) {
  Json out = Json::array();
  for (const tabrix::Damage& m : marks) {
    Json mark{{"position", m.position},
              {"length", m.length},
              {"cause", tabrix::CauseName(m.cause)},
              {"known", m.known}};
    // What a join rests on: "position" alone is a likely join, not a proven one.
    if (m.cause == tabrix::DamageCause::kRejoined) mark["evidence"] = EvidenceList(m.evidence);
    out.push_back(std::move(mark));
  }
  return out;
}

Json SegmentsJson(const std::vector<tabrix::Segment>& segments) {
  Json out = Json::array();
  for (const tabrix::Segment& s : segments) {
    // A lost block between rejoined pieces lies nowhere in the file.
    out.push_back(
        Json{{"offset", s.offset == tabrix::Segment::kNoOffset ? Json(nullptr) : Json(s.offset)},
             {"length", s.length}});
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

}  // namespace

Json MessageJson(const ReportEntry& entry, bool extract) {
  const MessageRecord& record = entry.record;
  const MessageSummary& s = record.summary;
  const bool mail = record.state == RecordState::kMail;
  // Of a message that was not written for a failure, no digest is told.
  const bool digested = entry.mail() && record.digested();
  Json out;
  out["index"] = s.index;
  out["kind"] = tabrix::KindName(record.kind);
  out["opened"] = record.opened();
  if (record.opened()) {
    out["size"] = s.size;
    out["padding"] = record.message ? record.message.padding() : 0;
    out["sha256"] = digested ? Json(record.sha256) : Json(nullptr);
    PutRef(out, "duplicate_of", digested ? entry.duplicate_of : std::nullopt);
    out["damage"] = DamageJson(mail ? record.marks : std::vector<tabrix::Damage>());
    out["damage_text"] =
        digested ? Json(DamageText(record.marks, record.unclosed_mime)) : Json(nullptr);
    out["changes"] = ChangesJson(mail ? record.changes : std::vector<ByteChange>());
    // The report's word for a message of freed blocks, kept as it was.
    out["fixed_block"] = s.freed;
    out["parsed"] = s.parsed;
    out["message_id"] = OrNull(s.message_id);
    out["date"] = s.date ? OrNull(IsoDate(s.date->when)) : Json(nullptr);
    out["date_unix"] = s.date ? Json(s.date->when.unix_time) : Json(nullptr);
    out["date_source"] = s.date ? Json(DateSourceName(s.date->source)) : Json(nullptr);
    out["from"] = OrNull(s.from);
    out["from_name"] = OrNull(s.from_name);
    out["from_address"] = OrNull(s.from_address);
    out["subject"] = OrNull(s.subject);
    out["segments"] = SegmentsJson(mail ? record.segments : std::vector<tabrix::Segment>());
  }
  if (extract) {
    out["written"] = entry.written.value_or(false);
    out["resumed"] = entry.resumed;
    out["file"] = OrNull(entry.file);
    // What went into the file: the repaired bytes less the padding, the
    // recovery field on top; the positions above stay the library's.
    const bool written = entry.written.value_or(false) && digested;
    out["written_sha256"] = written ? Json(record.written_sha256) : Json(nullptr);
    out["recovery_field"] =
        written && !record.recovery_field.empty() ? Json(record.recovery_field) : Json(nullptr);
    PutRef(out, "kept_copy", entry.kept_copy);
  }
  out["error"] = OrNull(entry.error());
  return out;
}

namespace {

Json FolderHead(const RunReport& report) {
  Json out;
  out["schema"] = kJsonSchema;
  out["command"] = report.command;
  out["folder"] = report.folder;
  out["read_as"] = tabrix::KindName(report.read_as);
  out["file_size"] = report.file_size;
  out["scanned"] = report.scanned;
  // Every position of the document (damage, changes) counts in the
  // library's bytes, those sha256 is taken of, not in a written file.
  out["positions_in_recovered_bytes"] = true;
  return out;
}

// The counts and outputs of a folder's document, before its messages.
void FolderTail(const RunReport& report, Json* out) {
  // What the scan found, also where the run stopped before reading it all.
  const FoundCounts found = FoundIn(report);
  (*out)["found"] = found.messages + found.fragments + found.empty;
  (*out)["opened"] = report.tally.opened;
  (*out)["fragments"] = found.fragments;
  if (report.command == "extract") {
    (*out)["written"] = report.tally.written;
    (*out)["directory"] = OrNull(report.directory);
    (*out)["mbox"] = OrNull(report.mbox);
    (*out)["stopped"] = OrNull(report.stopped);
    (*out)["left_incomplete"] = report.left_incomplete;
  }
}

}  // namespace

Json FolderFactsJson(const RunReport& report) {
  Json out = FolderHead(report);
  FolderTail(report, &out);
  return out;
}

std::string DumpJson(const Json& json) { return Dump(json); }

struct JsonPrinter::Document {
  std::string command;
  Json folders = Json::array();
  Json messages = Json::array();  // of the folder in hand
  Tally tally;                    // of the run
  FoundCounts found;              // what its scans found
  bool extract = false;
};

JsonPrinter::JsonPrinter(StdOut& out) : out_(out), document_(std::make_unique<Document>()) {}

JsonPrinter::~JsonPrinter() = default;

void JsonPrinter::BeginFolder(const RunReport& folder, bool, std::uint64_t) {
  document_->command = folder.command;
  document_->extract = folder.command == "extract";
  document_->messages = Json::array();
}

void JsonPrinter::Entry(const ReportEntry& entry) {
  document_->messages.push_back(MessageJson(entry, document_->extract));
}

void JsonPrinter::EndFolder(const RunReport& folder) {
  Json out = FolderFactsJson(folder);
  out["messages"] = std::move(document_->messages);
  document_->messages = Json::array();
  document_->tally += folder.tally;
  document_->found += FoundIn(folder);
  document_->folders.push_back(std::move(out));
}

void JsonPrinter::End(const RunEnd& end) {
  if (end.single) {
    if (!document_->folders.empty()) out_.Line(Dump(document_->folders.front()));
    return;
  }
  Json out;
  out["schema"] = kJsonSchema;
  out["command"] = document_->command;
  out["found"] = document_->found.messages + document_->found.fragments + document_->found.empty;
  out["fragments"] = document_->found.fragments;
  if (document_->extract) {
    out["written"] = document_->tally.written;
    out["skipped_duplicates"] = end.skipped_duplicates;
  }
  Json not_folders = Json::array();
  for (const OtherFile& other : end.others) {
    not_folders.push_back(Json{{"path", other.path}, {"why", other.why}});
  }
  out["not_folders"] = std::move(not_folders);
  out["errors"] = Json::array();
  out["folders"] = std::move(document_->folders);
  out_.Line(Dump(out));
}

std::string ErrorJson(const std::string& command, const std::string& folder, int exit_code,
                      const std::string& message) {
  return Dump(Json{{"schema", kJsonSchema},
                   {"command", command},
                   {"folder", folder},
                   {"error", Json{{"exit_code", exit_code}, {"message", message}}}});
}

int FailWithJson(bool json, StdOut& out, const Reporter& reporter, const std::string& command,
                 const std::string& folder, int exit_code) {
  if (json) {
    out.Line(ErrorJson(command, folder, exit_code, reporter.last_complaint()));
    out.Flush();
  }
  return exit_code;
}

}  // namespace tabrix_cli
