/*
 * Delivers the messages of a store's folders to an IMAP account and turns the result into an exit
 * code. The account is parsed and the store planned first; with dedupe on, a whole reading pass
 * then decides which copies are kept. A second pass walks the folders, connects at the first one
 * that has messages, and appends message by message over that one delivery. Counts are kept per
 * folder and summed for the run, and an interrupt ends the walk between messages or during an
 * append.
 */
#include "commands/imap_delivery.h"

#include <memory>
#include <optional>
#include <string>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "imap/account.h"
#include "imap/delivery.h"
#include "output/run_words.h"
#include "run/folder_walk.h"
#include "run/store_reader.h"

namespace tabrix_cli {
namespace {

// A message raises at most one of these; one cut off by an interrupt raises none.
struct Counts {
  std::size_t appended = 0, there = 0, refused = 0, failed = 0, skipped = 0, duplicates = 0;

  Counts& operator+=(const Counts& o) {
    appended += o.appended;
    there += o.there;
    refused += o.refused;
    failed += o.failed;
    skipped += o.skipped;
    duplicates += o.duplicates;
    return *this;
  }
};

// The appended count is always there, the others only when not zero: 5 appended, 2 there and 1
// refused give "5 appended, 2 already there, 1 refused".
std::string Summary(const Counts& c) {
  std::string s = std::to_string(c.appended) + " appended";
  if (c.there) s += ", " + std::to_string(c.there) + " already there";
  if (c.duplicates) s += ", skipped " + Count(c.duplicates, "duplicate", "duplicates");
  if (c.refused) s += ", " + std::to_string(c.refused) + " refused";
  if (c.failed) s += ", " + std::to_string(c.failed) + " not delivered";
  if (c.skipped) s += ", " + std::to_string(c.skipped) + " fragments skipped";
  return s;
}

// The flags a message is stored with: what the folder's tree says, and the
// keyword where the tool changed it or found it damaged.
tabrix_imap::MessageFlags FlagsOf(const MessageRecord& record) {
  tabrix_imap::MessageFlags flags;
  flags.seen = record.mail_marks.seen;
  flags.answered = record.mail_marks.answered;
  flags.flagged = record.mail_marks.flagged;
  flags.forwarded = record.mail_marks.forwarded;
  // One of the three is enough: a recovery field, a freed message or a damage mark.
  flags.recovered = !record.recovery_field.empty() || record.freed() || !record.marks.empty();
  return flags;
}

}  // namespace

int DeliverToImap(const ReadRequest& read, const OutputRequest& request, Progress& progress) {
  std::string words;
  const std::optional<tabrix_imap::Account> account = tabrix_imap::ParseAccount(request.imap, &words);
  if (!account) {
    progress.Complain("--imap: " + words);
    return kExitUsage;
  }
  // Without TLS there is no certificate to check, so the warning would say nothing.
  if (request.insecure && account->tls) {
    progress.Complain(
        "WARNING: --insecure: the server's certificate is NOT checked; anyone on the way can "
        "read the password and the mail");
  }
  StorePlan plan;
  if (const int code = PlanStore(read, progress, &plan); code != kExitOk) return code;
  RecordOptions record = ForWriting(request);
  // The marks are read for the keyword, as for a Maildir.
  record.damage = true;
  std::optional<DedupePlan> dedupe;
  if (request.dedupe) {
    // A reader of its own, as the plan must see the copies in all folders before the first message
    // is sent. Both readers take the same folder list, so a path and index found here name the
    // same message in the delivery below.
    StoreReader first(plan.store.folders, ReaderOptions(read, ForDedupe(record)));
    DedupePlanner planner;
    for (std::size_t i = 0; i < plan.store.folders.size(); ++i) {
      // A folder that does not open adds nothing to the plan; the others still do.
      if (!first.Open(i).status.ok()) continue;
      StoreSource source(first, i);
      ReadMessage message;
      while (!Interrupted() && source.Next(&message)) {
        planner.Add(plan.store.folders[i].path, message.record);
      }
    }
    dedupe = planner.Plan();
  }
  // Nothing is asked for the secret, and no connection made, before the
  // first folder with mail is known to be there.
  StoreReader reader(plan.store.folders, ReaderOptions(read, record));
  reader.SetWaitTick([&] { progress.Scan(reader.ScanPercentage()); });
  std::unique_ptr<tabrix_imap::Delivery> delivery;
  int code = kExitOk;
  bool stopped = false;
  std::size_t folders = 0;
  Counts total;
  // Run at most once with success, since `delivery` then stays set for the folders that follow. On
  // failure the reason has been told and `delivery` is still null.
  const auto connect = [&]() -> bool {
    const std::optional<tabrix_imap::Secret> secret = tabrix_imap::ObtainSecret(*account, &words);
    if (!secret) {
      progress.Complain(Printable(words));
      return false;
    }
    tabrix_imap::DeliveryOptions options;
    options.tls.ca_file = request.ca_file;
    options.tls.insecure = request.insecure;
    // Lets the delivery see an interrupt while it is busy inside a call.
    options.stop = [] { return Interrupted(); };
    tabrix_imap::OpenError error = tabrix_imap::OpenError::kNone;
    delivery = tabrix_imap::Delivery::Open(*account, *secret, options, &error, &words);
    if (!delivery) {
      progress.Complain(Printable(account->user + "@" + account->host + ": " + words));
      return false;
    }
    progress.Complain("delivering to " + Printable(delivery->description()));
    if (!delivery->binary()) {
      progress.Complain(std::string("the server has no BINARY: a NUL byte is sent as a space, "
                                    "and such messages carry ") +
                        tabrix_imap::kRecoveredKeyword);
    }
    return true;
  };
  const WalkOutcome walk = WalkFolders(plan, reader, progress, [&](const FolderVisit& visit) {
    if (visit.opening.folder.size() == 0) {
      // The store's list of folders, an emptied folder: no mailbox for it.
      progress.Note(Printable(visit.folder.path) + ": holds no mail");
      return true;
    }
    if (!delivery && !connect()) {
      // Kept outside the walk, as the callback can only say whether to go on; it is returned
      // before any summary is printed.
      code = kExitFolder;
      return false;
    }
    ++folders;
    const TreeMarks tree = MarksFromTree(visit.opening.folder);
    Counts counts;
    std::string mailbox;
    ReadMessage message;
    std::uint64_t done = 0;
    while (visit.messages.Next(&message)) {
      if (Interrupted()) {
        stopped = true;
        break;
      }
      const MessageRecord& r = message.record;
      // Counted before the skips below, so the progress is measured against all the folder's
      // messages.
      ++done;
      if (r.state == RecordState::kFragment || r.state == RecordState::kEmpty) {
        ++counts.skipped;
        continue;
      }
      const std::string label =
          Printable(visit.folder.name) + " message " + std::to_string(r.index);
      if (r.state != RecordState::kMail) {
        progress.Complain(label + ": " + r.error.value_or("it cannot be read"));
        ++counts.failed;
        continue;
      }
      // Asked only for readable mail, so a damaged copy is counted as failed and not as a
      // duplicate.
      if (dedupe && dedupe->KeptInstead(visit.folder.path, r.index)) {
        ++counts.duplicates;
        continue;
      }
      // A view of bytes the record holds: it is used up before the next Next refills `message`.
      const std::string_view bytes = r.bytes->written();
      tabrix_imap::Outgoing out;
      out.folder = {visit.folder.name};
      out.inbox = visit.folder.inbox;
      out.bytes = bytes;
      // The one date the files carry.
      out.unix_time = r.summary.date ? r.summary.date->when.unix_time
                                     : static_cast<std::int64_t>(visit.opening.file->modified);
      out.zone_minutes = r.summary.date ? r.summary.date->when.zone_minutes : 0;
      out.flags = FlagsOf(r);
      const tabrix_imap::Delivered d = delivery->Append(out);
      // The delivery says which mailbox it used; the folder's closing note shows the last one
      // named.
      mailbox = d.mailbox;
      switch (d.outcome) {
        case tabrix_imap::Outcome::kAppended:
          ++counts.appended;
          break;
        case tabrix_imap::Outcome::kAlreadyThere:
          ++counts.there;
          break;
        case tabrix_imap::Outcome::kRefused:
          ++counts.refused;
          progress.Complain(label + " (" + std::to_string(bytes.size()) +
                            " bytes): " + Printable(d.words));
          break;
        case tabrix_imap::Outcome::kFailed:
          if (Interrupted()) {
            stopped = true;  // not tried: the next run sends it
            break;
          }
          ++counts.failed;
          progress.Complain(label + ": " + Printable(d.words));
          break;
      }
      // Only a message appended in this run is told of; one already there was not sent.
      if (d.nul_replaced && d.outcome == tabrix_imap::Outcome::kAppended) {
        progress.Complain(label + ": " + std::to_string(d.nul_bytes) + " NUL bytes sent as spaces");
      }
      progress.Step(done, visit.opening.folder.size(),
                    "message " + std::to_string(r.index) + " to " + Printable(mailbox));
      // The break inside the switch leaves only the switch, so the loop is left here, after the
      // progress step.
      if (stopped) break;
    }
    progress.Clear();
    // Reads like "Inbox -> INBOX: 12 appended, 3 already there"; the arrow is left out when no
    // message got as far as an append.
    progress.Note(Printable(visit.folder.name) + (mailbox.empty() ? "" : " -> " + Printable(mailbox)) +
                  ": " + Summary(counts) +
                  (tree.valid ? "" : "; no read/replied/flagged marks (" + tree.why + ")"));
    total += counts;
    return !stopped;
  });
  NameOtherFiles(walk.others, progress);
  if (code != kExitOk) return code;
  // Only folders that got past the connection are counted, so a store of empty folders ends here.
  if (folders == 0) {
    if (walk.refused) return kExitFolder;
    progress.Complain("no folder with mail to deliver");
    return kExitFolder;
  }
  if (folders > 1) progress.Note(std::to_string(folders) + " folders: " + Summary(total));
  if (delivery && delivery->reconnections() > 0) {
    progress.Complain("the connection dropped and was made again " +
                      Count(static_cast<std::uint64_t>(delivery->reconnections()), "time", "times"));
  }
  if (stopped || Interrupted()) {
    progress.Complain(
        "stopped; no message was left half-sent: the same command goes on where this one "
        "stopped");
    EndByInterrupt();
  }
  // Messages already there, duplicates and skipped fragments leave the run complete; one refused
  // or failed message, or a failure in the walk, makes it incomplete.
  return total.refused || total.failed || walk.failed ? kExitIncomplete : kExitOk;
}

}  // namespace tabrix_cli
