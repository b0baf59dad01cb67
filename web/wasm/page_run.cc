// The page's worker calls the tool's run through these few functions: the
// folders of what the user gave (as the tool's store discovery finds them),
// a folder opened and judged as the tool judges it, each message read into
// the tool's record, and the files `extract` writes of them, one at a time
// so that the worker streams them out. Every byte rule is the run's; this
// file only hands facts and bytes across to JavaScript, as JSON text and
// byte ranges of the module's memory.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal_text.h"
#include "json_text.h"
#include "mail/mail_date.h"
#include "mail/transfer_decoding.h"
#include "output/file_names.h"
#include "output/mbox_status.h"
#include "output/mbox_writer.h"
#include "repair/damage_marks.h"
#include "repair/recovery_note.h"
#include "run/maildir_name.h"
#include "run/message_record.h"
#include "run/open_folder.h"
#include "run/store_discovery.h"
#include "run/tree_marks.h"

namespace {

using tabrix_cli::MessageRecord;
using tabrix_cli::RecordOptions;
using tabrix_cli::RecordState;
using web::Json;

// The scan's progress, for the page's bar; the page cancels a scan by
// ending the worker.
EM_JS(void, post_progress, (int percent), { self.tabrixProgress(percent); });

struct Page {
  tabrix_cli::Store store;
  // The folder open now: one at a time, so that memory is one folder's.
  std::optional<std::size_t> open;
  tabrix_cli::FolderOpening opening;
  tabrix_cli::Judgement judgement;
  std::shared_ptr<const tabrix_cli::TreeMarks> tree;  // the open folder's marks
  std::vector<std::size_t> entries;  // positions in the folder of the run's entries
  std::string out;                   // the last answer
  // An export under way.
  std::unique_ptr<tabrix_cli::MboxWriter> mbox;
  int index_width = 5;
  std::size_t next = 0;
  bool recovered = false;  // a Maildir message got the recovered keyword
  std::uint64_t sequence = 0;
};

Page& ThePage() {
  static Page page;
  return page;
}

// The byte sink the mbox writer writes to: the answer of one call.
class StringSink final : public tabrix_cli::ByteSink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  bool Write(const char* data, std::size_t size) override {
    out_->append(data, size);
    return true;
  }

 private:
  std::string* out_;
};

std::string KindOf(tabrix::FolderKind kind) { return tabrix::KindName(kind); }

// What the list shows of a record: the columns of `tabrix list`.
std::string RowOf(const MessageRecord& r) {
  const tabrix_cli::MessageSummary& s = r.summary;
  Json row;
  row.Number("index", r.index);
  row.Text("kind", tabrix::KindName(r.kind));
  row.Bool("opened", r.opened());
  row.Text("state", r.state == RecordState::kMail       ? "mail"
                    : r.state == RecordState::kFragment ? "fragment"
                    : r.state == RecordState::kEmpty    ? "empty"
                                                        : "failed");
  if (r.error) row.Text("error", *r.error);
  if (r.opened() && r.state != RecordState::kEmpty) row.Number("size", s.size);
  row.Bool("deleted", r.freed());
  row.Bool("seen", r.mail_marks.seen);
  row.Bool("answered", r.mail_marks.answered);
  row.Bool("forwarded", r.mail_marks.forwarded);
  row.Bool("flagged", r.mail_marks.flagged);
  row.Bool("parsed", s.parsed);
  if (r.state == RecordState::kMail) {
    row.Text("damage", tabrix_cli::DamageText(r.marks, r.unclosed_mime));
    Json marks;
    std::string list = "[";
    for (std::size_t k = 0; k < r.marks.size(); ++k) {
      Json mark;
      mark.Number("position", r.marks[k].position);
      mark.Number("length", r.marks[k].length);
      mark.Text("cause", tabrix::CauseName(r.marks[k].cause));
      mark.Bool("known", r.marks[k].known);
      list += (k ? "," : "") + mark.Done();
    }
    row.Raw("marks", list + "]");
    Json changes;
    std::string changed = "[";
    for (std::size_t k = 0; k < r.changes.size(); ++k) {
      Json c;
      c.Number("position", r.changes[k].position);
      c.Number("length", r.changes[k].length);
      c.Text("text", r.changes[k].text);
      changed += (k ? "," : "") + c.Done();
    }
    row.Raw("changes", changed + "]");
    if (!r.recovery_field.empty()) row.Text("recovery_field", r.recovery_field);
  }
  if (s.date) {
    if (auto readable = tabrix_cli::ReadableDate(s.date->when)) row.Text("date", *readable);
    row.Number("date_unix", s.date->when.unix_time);
    row.Text("date_source", tabrix_cli::DateSourceName(s.date->source));
  }
  if (s.from) row.Text("from", *s.from);
  if (s.from_address) row.Text("from_address", *s.from_address);
  if (s.subject) row.Text("subject", *s.subject);
  if (s.message_id) row.Text("message_id", *s.message_id);
  return row.Done();
}

RecordOptions OptionsOf(const Page& page, bool list) {
  RecordOptions options;
  options.path = page.store.folders[*page.open].path;
  if (page.opening.file) options.folder_time = page.opening.file->modified;
  options.tree = page.tree;
  options.digest = false;
  if (list) {
    // As `tabrix list`: the header's summary and the damage marks.
    options.damage = true;
    options.summarise = true;
    options.recovery_field = true;  // the preview says what the written file carries
  } else {
    // As `tabrix extract -o DIR --mbox FILE`: the recovery field on top,
    // the sender for the "From " line, no parse.
    options.recovery_field = true;
    options.summarise = false;
    options.sender = true;
    options.damage = false;
  }
  return options;
}

const char* Answer(std::string text) {
  Page& page = ThePage();
  page.out = std::move(text);
  return page.out.c_str();
}

bool Ready(std::size_t folder) {
  const Page& page = ThePage();
  return page.open && *page.open == folder && page.judgement.verdict == tabrix_cli::Verdict::kRead;
}

}  // namespace

extern "C" {

// Finds the folders among `paths` (one a line: files picked, or the top of
// a folder picked), as `tabrix list PATHS...` does.
EMSCRIPTEN_KEEPALIVE const char* page_discover(const char* paths_text) {
  try {
    Page& page = ThePage();
    page.open.reset();
    page.opening = {};
    std::vector<std::string> paths;
    std::string text(paths_text);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) paths.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    page.store = tabrix_cli::DiscoverStore(paths, true);
    tabrix_cli::NameMaildirFolders(&page.store.folders);
    std::string folders = "[";
    for (std::size_t i = 0; i < page.store.folders.size(); ++i) {
      const tabrix_cli::StoreFolder& f = page.store.folders[i];
      Json j;
      j.Text("path", f.path);
      j.Text("name", f.name);
      j.Text("mbox", tabrix_cli::MboxNameOf(f));
      j.Text("maildir", f.maildir_name);
      j.Bool("inbox", f.inbox);
      folders += (i ? "," : "") + j.Done();
    }
    std::string others = "[";
    for (std::size_t i = 0; i < page.store.others.size(); ++i) {
      Json j;
      j.Text("path", page.store.others[i].path);
      j.Text("why", page.store.others[i].why);
      others += (i ? "," : "") + j.Done();
    }
    std::string errors = "[";
    for (std::size_t i = 0; i < page.store.errors.size(); ++i) {
      errors += (i ? "," : "") + web::Quoted(page.store.errors[i]);
    }
    Json answer;
    answer.Raw("folders", folders + "]");
    answer.Raw("others", others + "]");
    answer.Raw("errors", errors + "]");
    return Answer(answer.Done());
  } catch (const std::bad_alloc&) {
    return Answer("{\"error\":\"not enough memory\"}");
  }
}

// Opens and scans folder `folder` of the last discovery, judged as the
// tool judges it: {kind, entries, note} or {why} in the tool's words.
EMSCRIPTEN_KEEPALIVE const char* page_open(int folder) {
  Page& page = ThePage();
  try {
    const auto i = static_cast<std::size_t>(folder);
    if (i >= page.store.folders.size()) return Answer("{\"why\":\"no such folder\"}");
    page.open.reset();
    page.opening = {};
    page.entries.clear();
    const tabrix_cli::StoreFolder& f = page.store.folders[i];
    page.opening = tabrix_cli::OpenFolder(f.path, tabrix::FolderKind::kAuto, true,
                                          [](int percent) { post_progress(percent); });
    page.judgement = tabrix_cli::JudgeFolder(f.path, tabrix::FolderKind::kAuto, page.opening);
    page.open = i;
    Json answer;
    if (page.judgement.verdict != tabrix_cli::Verdict::kRead) {
      answer.Text("why", page.judgement.why);
      if (!page.judgement.looks.empty()) answer.Text("looks", page.judgement.looks);
      return Answer(answer.Done());
    }
    const tabrix::Folder& opened = page.opening.folder;
    // As the store reader does: the tree's marks, read once per folder.
    page.tree = std::make_shared<const tabrix_cli::TreeMarks>(tabrix_cli::MarksFromTree(opened));
    for (std::size_t k = 0; k < opened.size(); ++k) {
      if (opened[k].rejoined_into() == tabrix::Message::kNotRejoined) page.entries.push_back(k);
    }
    answer.Text("kind", KindOf(page.judgement.kind));
    answer.Number("entries", page.entries.size());
    answer.Number("file_size", opened.summary().source_size);
    if (page.judgement.note) answer.Text("note", *page.judgement.note);
    return Answer(answer.Done());
  } catch (const std::bad_alloc&) {
    page.open.reset();
    page.opening = {};
    return Answer("{\"why\":\"not enough memory to open the folder\"}");
  }
}

// Rows `from` up to `from + count` of the open folder's list, as a JSON
// array, each message read into its record as `tabrix list` reads it.
EMSCRIPTEN_KEEPALIVE const char* page_rows(int folder, int from, int count) {
  Page& page = ThePage();
  if (!Ready(static_cast<std::size_t>(folder))) return Answer("[]");
  const RecordOptions options = OptionsOf(page, true);
  std::string rows = "[";
  bool first = true;
  for (auto k = static_cast<std::size_t>(from);
       k < page.entries.size() && k < static_cast<std::size_t>(from) + count; ++k) {
    std::string row;
    try {
      const MessageRecord r = tabrix_cli::ReadRecord(page.opening.folder[page.entries[k]], options);
      row = RowOf(r);
    } catch (const std::bad_alloc&) {
      Json j;
      j.Number("index", page.opening.folder[page.entries[k]].index());
      j.Text("state", "failed");
      j.Text("error", "not enough memory");
      row = j.Done();
    }
    rows += (first ? "" : ",") + row;
    first = false;
  }
  return Answer(rows + "]");
}

// One message: its bytes as read (raw != 0) or as `extract` writes them;
// the bytes are the answer, their length in *length.
EMSCRIPTEN_KEEPALIVE const char* page_bytes(int folder, int index, int raw, int* length) {
  Page& page = ThePage();
  *length = 0;
  if (!Ready(static_cast<std::size_t>(folder))) return Answer("");
  try {
    const tabrix::Folder& opened = page.opening.folder;
    if (index < 0 || static_cast<std::size_t>(index) >= opened.size()) return Answer("");
    RecordOptions options = OptionsOf(page, false);
    options.raw_output = raw != 0;
    const MessageRecord r =
        tabrix_cli::ReadRecord(opened[static_cast<std::size_t>(index)], options);
    if (!r.bytes) return Answer("");
    std::string bytes(r.bytes->written());
    *length = static_cast<int>(bytes.size());
    return Answer(std::move(bytes));
  } catch (const std::bad_alloc&) {
    return Answer("");
  }
}

// Starts writing the open folder's messages as `extract` does: kind 0 the
// mbox, 1 the .eml files, 2 the Maildir.
EMSCRIPTEN_KEEPALIVE int page_export_begin(int folder, int kind) {
  Page& page = ThePage();
  if (!Ready(static_cast<std::size_t>(folder))) return 0;
  page.next = 0;
  page.recovered = false;
  page.mbox.reset();
  if (kind == 0) page.mbox = std::make_unique<tabrix_cli::MboxWriter>(nullptr);
  page.index_width = tabrix_cli::IndexWidth(page.entries.size(), 5);
  return 1;
}

// The next file of the export: a JSON head {index, name, time, error} and
// after it, from *body_at, the bytes; empty when the folder is done. For
// the mbox each answer is one message's part of the file.
EMSCRIPTEN_KEEPALIVE const char* page_export_next(int kind, int* head_length, int* body_length) {
  Page& page = ThePage();
  *head_length = 0;
  *body_length = 0;
  if (!page.open) return Answer("");
  const RecordOptions options = OptionsOf(page, false);
  while (page.next < page.entries.size()) {
    const tabrix::Message& message = page.opening.folder[page.entries[page.next++]];
    Json head;
    head.Number("index", message.index());
    std::string body;
    try {
      const MessageRecord r = tabrix_cli::ReadRecord(message, options);
      if (r.state != RecordState::kMail) {
        // Fragments and empty records are no mail; a failure is named.
        if (r.state == RecordState::kFragment || r.state == RecordState::kEmpty) continue;
        head.Text("error", "message " + std::to_string(r.index) +
                               " was not written: " + r.error.value_or(""));
      } else {
        const std::string_view written = r.bytes->written();
        const std::optional<tabrix_cli::MailDate> when =
            r.summary.date ? std::optional<tabrix_cli::MailDate>(r.summary.date->when)
                           : std::nullopt;
        if (when) head.Number("time", when->unix_time);
        if (kind == 0) {
          // The mbox output's steps, through the tool's writer.
          StringSink sink(&body);
          tabrix_cli::MboxWriter writer(&sink);
          const std::optional<std::string> date = when ? tabrix_cli::MboxDate(*when) : std::nullopt;
          writer.Begin(r.summary.from_address.value_or(""),
                       date.value_or("Thu Jan  1 00:00:00 1970"));
          const std::string status = tabrix_cli::StatusLines(r.mail_marks, written);
          writer.Write(status.data(), status.size());
          writer.Write(written.data(), written.size());
          writer.End();
        } else {
          body.assign(written);
          if (kind == 1) {
            head.Text("name", tabrix_cli::MessageFileName(r.index, page.index_width));
          } else {
            // The Maildir writer's name but for its process and host,
            // which a page has not.
            const std::int64_t seconds = when && when->unix_time >= 0 ? when->unix_time : 0;
            std::string flags = tabrix_cli::MaildirLetters(r.mail_marks);
            if (!r.recovery_field.empty()) {
              flags += "a";  // the first keyword of the folder: $Recovered
              page.recovered = true;
            }
            head.Text("name", std::to_string(seconds) + ".M0P0Q" + std::to_string(++page.sequence) +
                                  ".browser;2," + flags);
          }
        }
      }
    } catch (const std::bad_alloc&) {
      head.Text("error", "message " + std::to_string(message.index()) +
                             " was not written: not enough memory");
      body.clear();
    }
    std::string head_text = head.Done();
    *head_length = static_cast<int>(head_text.size());
    *body_length = static_cast<int>(body.size());
    return Answer(head_text + body);
  }
  return Answer("");
}

// An attachment's body (`length` bytes at `body`: up to the boundary line
// after it, `closed`, or to the message's end) decoded from the transfer
// encoding `encoding` names, as save-attachments decodes it: a JSON head
// {decoded, ended_at} and after it the bytes, their length in *body_length.
EMSCRIPTEN_KEEPALIVE const char* page_decode(const char* encoding, const char* body, int length,
                                             int closed, int* head_length, int* body_length) {
  *head_length = 0;
  *body_length = 0;
  try {
    const tabrix_cli::DecodedBody decoded = tabrix_cli::DecodeTransfer(
        tabrix_cli::TransferEncodingOf(encoding),
        std::string_view(body, static_cast<std::size_t>(length)), closed != 0);
    Json head;
    head.Bool("decoded", decoded.decoded);
    if (decoded.ended_at) head.Number("ended_at", *decoded.ended_at);
    std::string text = head.Done();
    *head_length = static_cast<int>(text.size());
    *body_length = static_cast<int>(decoded.bytes.size());
    return Answer(text + decoded.bytes);
  } catch (const std::bad_alloc&) {
    return Answer("");
  }
}

// After a Maildir export: the keywords file its folder needs ("" for none).
EMSCRIPTEN_KEEPALIVE const char* page_maildir_keywords() {
  return Answer(ThePage().recovered ? std::string("0 ") + tabrix_cli::kRecoveredKeyword + "\n"
                                    : "");
}

}  // extern "C"
