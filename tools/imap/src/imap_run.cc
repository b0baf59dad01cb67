/*
 * Delivers the messages of the named folders and stores to an IMAP account and gives the exit
 * code. RunImapDelivery parses the account, lists and opens the files, obtains the secret, opens
 * the delivery and then appends message by message. Counts are kept for a folder at a time and
 * added to a total, which together with the files that could not be read decides the result. Its
 * output goes through PrintableLineBuffer, which filters it on the way to the caller's stream. A
 * stop request or a fatal failure leaves both loops, but the summaries are still printed.
 */
#include "imap/imap_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <streambuf>

#include "cli/terminal_text.h"
#include "imap/account.h"
#include "imap/tree_flags.h"
#include "mailnames/inbox_names.h"
#include "mailnames/recorded_name.h"
#include "tabrix/recovery.h"

namespace tabrix_imap {
namespace {

// kIncomplete means that something was refused, failed or could not be read; kNothing that the run
// gave up before its first append.
constexpr int kOk = 0, kIncomplete = 1, kUsage = 2, kNothing = 3, kStopped = 130;

struct FolderFile {
  std::string path;
  std::string name;  // the file's name without its extension
  bool inbox = false;
  bool in_store = false;  // found in a directory rather than named
  std::int64_t mtime = 0;
};

FolderFile Describe(const std::filesystem::path& p) {
  FolderFile f;
  f.path = p.string();
  // stem() takes off the last extension only: "Sent.old.dbx" is named "Sent.old".
  f.name = p.stem().string();
  // A localised store's Inbox (Posteingang.dbx) is the account's INBOX too,
  // and so is a folder that records the Inbox's name under another file
  // name.
  const std::optional<std::string> recorded = tabrix_mailnames::RecordedFolderName(f.path);
  f.inbox = tabrix_mailnames::IsInboxName(f.name) ||
            (recorded && tabrix_mailnames::IsInboxName(*recorded));
  struct stat st {};
  // A failed stat is not reported here and leaves the time at 0; render gets it as the folder's
  // time.
  if (stat(f.path.c_str(), &st) == 0) f.mtime = st.st_mtime;
  return f;
}

// A directory (a store) gives its regular files, by name; which of them are
// folders their content says when they are opened.
std::vector<FolderFile> Collect(const std::vector<std::string>& paths, std::ostream& err) {
  std::vector<FolderFile> out;
  for (const std::string& path : paths) {
    std::error_code ec;
    // A path that does not exist or cannot be examined is taken for a file, so that the later
    // attempt to open it reports what is wrong.
    if (!std::filesystem::is_directory(path, ec)) {
      out.push_back(Describe(path));
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
      // A code of its own for the entry: one that cannot be examined is passed over without
      // touching ec, which tells whether the directory could be opened.
      std::error_code kind;
      if (entry.is_regular_file(kind)) files.push_back(entry.path());
    }
    if (ec) err << "tabrix: " << path << ": cannot be read: " << ec.message() << "\n";
    // Directory iteration has no specified order; sorting makes repeated runs go through a store
    // in the same one.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      out.push_back(Describe(f));
      out.back().in_store = true;
    }
  }
  return out;
}

// A deleted message, or one whose bytes the library knows or finds damaged.
bool Damaged(const tabrix::Message& m) {
  return m.kind() == tabrix::MessageKind::kFreedBlocks || !m.damage().empty();
}

// What the run says reaches the terminal by the tool's printable rule,
// line by line: file and folder names, a server's words.
class PrintableLineBuffer final : public std::streambuf {
 public:
  explicit PrintableLineBuffer(std::ostream& to) : to_(to) {}
  // A last line without a newline is still in line_ and goes out here, so the target stream must
  // outlive this buffer.
  ~PrintableLineBuffer() override { sync(); }

 protected:
  // The buffer has no put area, so the characters written to the stream arrive here one by one and
  // are held until a newline or a flush.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_.push_back(static_cast<char>(c));
    if (c == '\n') sync();
    return c;
  }
  int sync() override {
    to_ << tabrix_cli::PrintableLines(line_);
    to_.flush();
    line_.clear();
    return 0;
  }

 private:
  std::ostream& to_;
  std::string line_;
};

struct Counts {
  std::size_t appended = 0, there = 0, refused = 0, failed = 0, skipped = 0;
};

std::string Summary(const Counts& c) {
  // The appended count is named even when it is 0, the others only when they are not: 3 appended
  // and 1 refused give "3 appended, 1 refused".
  std::string s = std::to_string(c.appended) + " appended";
  if (c.there) s += ", " + std::to_string(c.there) + " already there";
  if (c.refused) s += ", " + std::to_string(c.refused) + " refused";
  if (c.failed) s += ", " + std::to_string(c.failed) + " not delivered";
  if (c.skipped) s += ", " + std::to_string(c.skipped) + " fragments skipped";
  return s;
}

}  // namespace

int RunImapDelivery(const ImapRunOptions& options) {
  // Declared before the stream that uses it and so destroyed after it; what is left of an
  // unfinished line is written on each way out of the function.
  PrintableLineBuffer printable(*options.err);
  std::ostream err(&printable);
  std::string words;
  const std::optional<Account> account = ParseAccount(options.url, &words);
  if (!account) {
    err << "tabrix: --imap: " << words << "\n";
    return kUsage;
  }
  if (options.tls.insecure && account->tls) {
    err << "tabrix: WARNING: --insecure: the server's certificate is NOT checked; anyone on the "
           "way can read the password and the mail\n";
  }
  const std::vector<FolderFile> files = Collect(options.paths, err);
  struct Opened {
    FolderFile file;
    tabrix::Folder folder;
  };
  std::vector<Opened> folders;
  bool some_unread = false;
  for (const FolderFile& f : files) {
    tabrix::Result<tabrix::Folder> folder = tabrix::Folder::Open(f.path);
    if (!folder.ok()) {
      // In a store, the list of folders and other files hold no mail: a
      // note, not a failure.
      const bool no_mail = f.in_store && folder.status().code() == tabrix::ErrorCode::kNotAFolder;
      err << (no_mail ? "" : "tabrix: ") << f.path << ": "
          << (no_mail ? "holds no mail" : folder.status().words()) << "\n";
      // Makes the exit code kIncomplete even when every append succeeds. A named file that is not
      // a folder counts here; one found in a store does not.
      some_unread |= !no_mail;
      continue;
    }
    if (f.in_store && folder->summary().messages == 0) {
      // The store's list of folders, an emptied folder: no IMAP folder for it.
      err << f.path << ": holds no mail\n";
      continue;
    }
    folders.push_back({f, std::move(folder.value())});
  }
  if (folders.empty()) {
    err << "tabrix: no folder with mail to deliver\n";
    return kNothing;
  }
  // Comes after the check for folders, because obtaining the secret may prompt: nobody is asked
  // for a password when there is nothing to deliver.
  const std::optional<Secret> secret = ObtainSecret(*account, &words);
  if (!secret) {
    err << "tabrix: " << words << "\n";
    return kNothing;
  }
  DeliveryOptions delivery_options;
  delivery_options.tls = options.tls;
  delivery_options.stop = options.stop;
  OpenError error = OpenError::kNone;
  std::unique_ptr<Delivery> delivery =
      Delivery::Open(*account, *secret, delivery_options, &error, &words);
  if (!delivery) {
    err << "tabrix: " << account->user << "@" << account->host << ": " << words << "\n";
    return kNothing;
  }
  err << "tabrix: delivering to " << delivery->description() << "\n";
  if (!delivery->binary()) {
    err << "tabrix: the server has no BINARY: a NUL byte is sent as a space, and such messages "
           "carry "
        << kRecoveredKeyword << "\n";
  }
  Counts total;
  bool stopped = false;
  bool ended = false;  // the delivery cannot go on (Delivered::fatal)
  for (const Opened& o : folders) {
    if (stopped || ended) break;
    const TreeFlags flags = FlagsFromTree(o.folder);
    Counts counts;
    std::string mailbox;
    for (const tabrix::Message& m : o.folder) {
      // Asked before each message is rendered, so that a stop falls between two appends.
      if (options.stop && options.stop()) {
        stopped = true;
        break;
      }
      if (m.kind() == tabrix::MessageKind::kFragment || m.kind() == tabrix::MessageKind::kEmpty) {
        ++counts.skipped;
        continue;
      }
      const std::string label = o.file.name + " message " + std::to_string(m.index());
      const Rendition r = options.render(m, o.file.mtime);
      if (r.error) {
        err << "tabrix: " << label << ": " << *r.error << "\n";
        ++counts.failed;
        continue;
      }
      Outgoing out;
      out.folder = {o.file.name};
      out.inbox = o.file.inbox;
      out.bytes = r.bytes;
      out.unix_time = r.date.unix_time;
      out.zone_minutes = r.date.zone_minutes;
      if (const auto it = flags.by_index.find(m.index()); it != flags.by_index.end())
        out.flags = it->second;
      // Must follow the marks from the tree, since that assignment replaces the whole of out.flags
      // and would wipe out this one.
      out.flags.recovered = r.changed || Damaged(m);
      const Delivered d = delivery->Append(out);
      // Kept for the folder's summary line; it stays empty when no message of the folder got as
      // far as an append.
      mailbox = d.mailbox;
      switch (d.outcome) {
        case Outcome::kAppended:
          ++counts.appended;
          break;
        case Outcome::kAlreadyThere:
          ++counts.there;
          break;
        case Outcome::kRefused:
          ++counts.refused;
          err << "tabrix: " << label << " (" << r.bytes.size() << " bytes): " << d.words << "\n";
          break;
        case Outcome::kFailed:
          // A failure while a stop is asked for is put down to the stop: it is neither counted nor
          // printed, and the run ends with kStopped.
          if (options.stop && options.stop()) {
            stopped = true;  // not tried: the next run sends it
            break;
          }
          ++counts.failed;
          err << "tabrix: " << label << ": " << d.words << "\n";
          ended = d.fatal;
          break;
      }
      if (d.nul_replaced && d.outcome == Outcome::kAppended) {
        err << "tabrix: " << label << ": " << d.nul_bytes << " NUL bytes sent as spaces\n";
      }
      // The breaks above leave only the switch. This one leaves the message loop, after which the
      // folder's summary is still printed and its counts are added to the total.
      if (stopped || ended) break;
    }
    err << o.file.name << (mailbox.empty() ? "" : " -> " + mailbox) << ": " << Summary(counts)
        << (flags.valid ? "" : "; no read/replied/flagged marks (" + flags.why + ")") << "\n";
    total.appended += counts.appended;
    total.there += counts.there;
    total.refused += counts.refused;
    total.failed += counts.failed;
    total.skipped += counts.skipped;
  }
  if (folders.size() > 1) err << folders.size() << " folders: " << Summary(total) << "\n";
  if (delivery->reconnections() > 0)
    err << "tabrix: the connection dropped and was made again " << delivery->reconnections()
        << (delivery->reconnections() == 1 ? " time\n" : " times\n");
  if (ended) err << "tabrix: the delivery ended there; the same command goes on where it stopped\n";
  if (stopped) {
    err << "tabrix: stopped; no message was left half-sent: the same command goes on where this "
           "one stopped\n";
    return kStopped;
  }
  // Skipped fragments and messages already there do not count against the run: a repeat that finds
  // everything delivered gives 0, one with a single refusal gives 1.
  return total.refused || total.failed || some_unread ? kIncomplete : kOk;
}

}  // namespace tabrix_imap
