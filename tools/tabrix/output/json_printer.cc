#include "output/json_printer.h"

#include <nlohmann/json.hpp>

#include "cli/reporter.h"
#include "cli/std_out.h"
#include "mail/mail_date.h"
#include "repair/damage_marks.h"
#include "run/tree_marks.h"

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
    out["padding"] = record.padding;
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
    // What the folder's tree says, as IMAP names the marks.
    out["flags"] = ImapFlagNames(record.mail_marks);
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
    if (report.imap) {
      (*out)["imap"] = Json{{"mailbox", report.imap->mailbox},
                            {"appended", report.imap->appended},
                            {"already_there", report.imap->already_there},
                            {"refused", report.imap->refused},
                            {"skipped_duplicates", report.tally.skipped}};
    }
  }
}

}  // namespace

Json FolderFactsJson(const RunReport& report) {
  Json out = FolderHead(report);
  FolderTail(report, &out);
  return out;
}

std::string DumpJson(const Json& json) { return Dump(json); }

// The document, printed as it goes: a folder's messages one by one, so
// that what is held does not grow with the run's message count. Members
// known before the messages come first, those known only at the end after.
class JsonPrinter::Document {
 public:
  explicit Document(StdOut& out) : out_(out) {}

  // The run's object (depth 1) or, for a single folder, the folder's
  // object at the top (depth 1 too).
  void Open(int depth, const Json& head) {
    out_.Print("{");
    first_member_[depth] = true;
    for (const auto& [key, value] : head.items()) Member(depth, key, value);
  }
  // An array member of the object at `depth` whose items follow.
  void OpenArray(int depth, const std::string& key) {
    Key(depth, key);
    out_.Print("[");
    first_item_[depth] = true;
  }
  void Item(int depth, const Json& value) {
    out_.Print(std::string(first_item_[depth] ? "" : ",") + "\n" + Spaces(depth + 1) +
               Indent(value, depth + 1));
    first_item_[depth] = false;
  }
  // An object item of the array at `depth` whose members follow.
  void OpenItem(int depth, const Json& head) {
    out_.Print(std::string(first_item_[depth] ? "" : ",") + "\n" + Spaces(depth + 1) + "{");
    first_item_[depth] = false;
    first_member_[depth + 2] = true;
    for (const auto& [key, value] : head.items()) Member(depth + 2, key, value);
  }
  void CloseItem(int depth) { out_.Print("\n" + Spaces(depth + 1) + "}"); }
  void CloseArray(int depth) { out_.Print(first_item_[depth] ? "]" : "\n" + Spaces(depth) + "]"); }
  void Members(int depth, const Json& members) {
    for (const auto& [key, value] : members.items()) Member(depth, key, value);
  }
  void Close() { out_.Print("\n}\n"); }

 private:
  static std::string Spaces(int depth) {
    return std::string(static_cast<std::size_t>(depth) * 2, ' ');
  }
  static std::string Indent(const Json& value, int depth) {
    const std::string text = Dump(value);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      out += c;
      if (c == '\n') out += Spaces(depth);
    }
    return out;
  }
  void Key(int depth, const std::string& key) {
    out_.Print(std::string(first_member_[depth] ? "" : ",") + "\n" + Spaces(depth) +
               Json(key).dump() + ": ");
    first_member_[depth] = false;
  }
  void Member(int depth, const std::string& key, const Json& value) {
    Key(depth, key);
    out_.Print(Indent(value, depth));
  }

  StdOut& out_;
  bool first_member_[6] = {true, true, true, true, true, true};
  bool first_item_[6] = {true, true, true, true, true, true};
};

namespace {

// Members of `all` that `printed` does not hold.
Json Rest(const Json& all, const Json& printed) {
  Json out = Json::object();
  for (const auto& [key, value] : all.items()) {
    if (!printed.contains(key)) out[key] = value;
  }
  return out;
}

}  // namespace

JsonPrinter::JsonPrinter(StdOut& out, const JsonExtras* extras)
    : extras_(extras), document_(std::make_unique<Document>(out)) {}

JsonPrinter::~JsonPrinter() = default;

void JsonPrinter::BeginFolder(const RunReport& folder, bool single, std::uint64_t) {
  command_ = extras_ != nullptr ? extras_->Command() : folder.command;
  extract_ = folder.command == "extract";
  single_ = single;
  Json head = FolderHead(folder);
  if (extras_ != nullptr) {
    head["command"] = command_;
    head.update(extras_->FolderHead(folder));
  }
  if (single) {
    document_->Open(1, head);
    document_->OpenArray(1, "messages");
  } else {
    if (!begun_) BeginRun();
    document_->OpenItem(1, head);
    document_->OpenArray(3, "messages");
  }
  folder_head_ = std::move(head);
  folder_ = folder.folder;
}

void JsonPrinter::BeginRun() {
  begun_ = true;
  Json head;
  head["schema"] = kJsonSchema;
  head["command"] = command_;
  if (extras_ != nullptr) head.update(extras_->RunHead());
  document_->Open(1, head);
  document_->OpenArray(1, "folders");
}

void JsonPrinter::Entry(const ReportEntry& entry) {
  Json message = MessageJson(entry, extract_);
  if (extras_ != nullptr) extras_->Message(folder_, entry, &message);
  document_->Item(single_ ? 1 : 3, message);
}

void JsonPrinter::EndFolder(const RunReport& folder) {
  tally_ += folder.tally;
  found_ += FoundIn(folder);
  const Json tail = Rest(FolderFactsJson(folder), folder_head_);
  if (single_) {
    document_->CloseArray(1);
    document_->Members(1, tail);
    done_single_ = true;
    return;
  }
  document_->CloseArray(3);
  document_->Members(3, tail);
  document_->CloseItem(1);
}

void JsonPrinter::End(const RunEnd& end) {
  if (end.single) {
    if (done_single_) document_->Close();
    return;
  }
  if (!begun_) {
    if (extras_ != nullptr) command_ = extras_->Command();
    BeginRun();
  }
  document_->CloseArray(1);
  Json out;
  out["found"] = found_.messages + found_.fragments + found_.empty;
  out["fragments"] = found_.fragments;
  if (extract_ || end.writing) {
    out["written"] = tally_.written;
    out["skipped_duplicates"] = end.skipped_duplicates;
  }
  Json not_folders = Json::array();
  for (const OtherFile& other : end.others) {
    not_folders.push_back(Json{{"path", other.path}, {"why", other.why}});
  }
  out["not_folders"] = std::move(not_folders);
  out["errors"] = Json::array();
  if (extras_ != nullptr) out.update(extras_->RunTail());
  document_->Members(1, out);
  document_->Close();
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
