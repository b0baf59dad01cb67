/*
 * Delivers a folder's messages to a mail account as one MessageOutput among the run's outputs.
 * ImapAccount::Connect turns the request into an open Delivery, which the Imap of each folder
 * reaches through a shared account. Write maps a record to one Append and translates its outcome
 * into the Put that Extraction acts on. Counts stay with the folder until Finish adds them to the
 * account's total, so Summary and Report speak for that folder alone.
 */
#include "output/imap_output.h"

#include <optional>

#include "cli/terminal_text.h"
#include "imap/account.h"
#include "imap/delivery.h"
#include "output/run_outputs.h"
#include "output/run_words.h"

namespace tabrix_cli {

// The appended count is given even at 0; the others appear only when nonzero, so a folder with no
// messages reads "0 appended".
std::string ImapWords(const ImapCounts& c) {
  std::string s = std::to_string(c.appended) + " appended";
  if (c.there) s += ", " + std::to_string(c.there) + " already there";
  if (c.refused) s += ", " + std::to_string(c.refused) + " refused";
  if (c.failed) s += ", " + std::to_string(c.failed) + " not delivered";
  return s;
}

std::shared_ptr<ImapAccount> ImapAccount::Connect(const OutputRequest& request, Reporter& reporter,
                                                  int* exit_code) {
  std::string words;
  const std::optional<tabrix_imap::Account> account = tabrix_imap::ParseAccount(request.imap, &words);
  if (!account) {
    reporter.Complain("--imap: " + Printable(words));
    *exit_code = 2;
    return nullptr;
  }
  *exit_code = 3;
  // Comes before the secret is obtained, so the warning is out before a password can be asked for.
  // Without TLS there is no certificate to check and nothing is said.
  if (request.insecure && account->tls) {
    reporter.Complain(
        "WARNING: --insecure: the server's certificate is NOT checked; anyone on the way can "
        "read the password and the mail");
  }
  // A failure from here on returns with *exit_code still 3; it becomes 0 only once the account is
  // complete.
  const std::optional<tabrix_imap::Secret> secret = tabrix_imap::ObtainSecret(*account, &words);
  if (!secret) {
    reporter.Complain(Printable(words));
    return nullptr;
  }
  tabrix_imap::DeliveryOptions options;
  options.tls.ca_file = request.ca_file;
  options.tls.insecure = request.insecure;
  options.stop = [] { return false; };
  tabrix_imap::OpenError error = tabrix_imap::OpenError::kNone;
  std::unique_ptr<tabrix_imap::Delivery> delivery =
      tabrix_imap::Delivery::Open(*account, *secret, options, &error, &words);
  if (!delivery) {
    reporter.Complain(Printable(account->user + "@" + account->host + ": " + words));
    return nullptr;
  }
  reporter.Complain("delivering to " + Printable(delivery->description()));
  if (!delivery->binary()) {
    reporter.Complain(std::string("the server has no BINARY: a NUL byte is sent as a space, and "
                                  "such messages carry ") +
                      tabrix_imap::kRecoveredKeyword);
  }
  auto out = std::shared_ptr<ImapAccount>(new ImapAccount);
  // Set before the account is handed out, since delivery() and SayEnd dereference it without a
  // check.
  out->delivery_ = std::move(delivery);
  *exit_code = 0;
  return out;
}

// Defined here because the header only forward-declares Delivery, and destroying the unique_ptr
// needs the complete type.
ImapAccount::~ImapAccount() = default;

void ImapAccount::SayEnd(Reporter& reporter) const {
  const int n = delivery_->reconnections();
  if (n > 0) {
    reporter.Complain("the connection dropped and was made again " +
                      Count(static_cast<std::uint64_t>(n), "time", "times"));
  }
}

namespace {

class Imap final : public MessageOutput {
 public:
  Imap(const OutputTargets& targets, Reporter& reporter)
      : account_(targets.imap),
        name_(targets.imap_name),
        folder_(targets.imap_folder),
        inbox_(targets.imap_inbox),
        special_use_(targets.imap_special_use),
        reporter_(reporter) {}

  // Must pass before anything else is called: Write and Finish dereference the account without
  // testing it again.
  bool Check() override { return account_ != nullptr; }
  // The connection is already up and messages get no file names here, so the count and the index
  // width go unused.
  bool Open(std::uint64_t, int) override { return true; }
  // Nothing is turned down in advance; a refusal is known only from the outcome of Append, in
  // Write.
  std::optional<std::string> Refuses(const Outgoing&) override { return std::nullopt; }

  Put Write(const Outgoing& m) override {
    const MessageRecord& r = m.record;
    tabrix_imap::Outgoing out;
    out.folder = folder_;
    out.inbox = inbox_;
    out.special_use = special_use_;
    out.bytes = m.bytes;
    // The recovery field on top is the tool's, not the message's.
    out.added = r.recovery_field.size();
    // The one date the files carry; the epoch says plainly that none is known.
    out.unix_time = m.date ? m.date->unix_time : 0;
    out.zone_minutes = m.date ? m.date->zone_minutes : 0;
    out.flags.seen = r.mail_marks.seen;
    out.flags.answered = r.mail_marks.answered;
    out.flags.flagged = r.mail_marks.flagged;
    out.flags.forwarded = r.mail_marks.forwarded;
    // The keyword where the recovery field says the message was changed
    // or came back damaged, and on every deleted or damaged message sent
    // as recovered (--raw): the account shows them apart either way.
    out.flags.recovered = !r.recovery_field.empty() || r.freed() || !r.marks.empty();
    const tabrix_imap::Delivered d = account_->delivery().Append(out);
    // Empty until the first Append returns, which is why Summary, Holding and StepWords each have
    // wording for a folder without a mailbox name.
    mailbox_ = d.mailbox;
    // Told only for a message appended just now; for one already there, nothing was replaced in
    // this run.
    if (d.nul_replaced && d.outcome == tabrix_imap::Outcome::kAppended) {
      reporter_.Complain(Printable(name_) + " message " + std::to_string(r.index) + ": " +
                         std::to_string(d.nul_bytes) + " NUL bytes sent as spaces");
    }
    // kKept lets the message count as resumed if every other output kept it too. kFailed costs
    // this message in this output alone, and WriteOne goes on to the next output.
    switch (d.outcome) {
      case tabrix_imap::Outcome::kAppended:
        ++counts_.appended;
        return {Put::kWritten, ""};
      case tabrix_imap::Outcome::kAlreadyThere:
        ++counts_.there;
        return {Put::kKept, ""};
      case tabrix_imap::Outcome::kRefused:
        ++counts_.refused;
        return {Put::kFailed, "(" + std::to_string(m.bytes.size()) + " bytes) " + Printable(d.words)};
      case tabrix_imap::Outcome::kFailed:
        break;
    }
    // Reached for kFailed only. Unlike a refusal, kStop makes WriteOne call Discard on the outputs
    // that took the message and ends the folder's run.
    ++counts_.failed;
    return {Put::kStop, Printable(d.words)};
  }

  // An APPEND is whole or not at all: the server drops one it did not get whole.
  void Discard(const Outgoing&, std::vector<std::string>*) override {}

  Finished Finish(bool, std::vector<std::string>*) override {
    // Adds rather than assigns, so it must run once per folder; a second call would count the
    // folder twice.
    account_->total() += counts_;
    return {};
  }

  // Always returns words, so this output never causes Extraction::Finish to print the run's own
  // summary line; that appears only if another output has none.
  std::optional<std::string> Summary(const RunReport& report) const override {
    std::string words = ImapWords(counts_);
    if (report.tally.skipped > 0) {
      words += ", skipped " + Count(report.tally.skipped, "duplicate", "duplicates");
    }
    if (report.no_marks) words += "; no read/replied/flagged marks (" + *report.no_marks + ")";
    return Printable(name_) + (mailbox_.empty() ? "" : " -> " + Printable(mailbox_)) + ": " + words;
  }
  void Report(RunReport* report) const override {
    // The failed count is not carried over; such a failure shows in the report as the reason the
    // run stopped.
    report->imap = ImapReport{mailbox_, counts_.appended, counts_.there, counts_.refused};
  }
  // With no file to name, WriteOne takes the entry's file from another output, if one has it, and
  // uses StepWords for the progress line.
  std::optional<std::string> FileOf(const Outgoing&) const override { return std::nullopt; }
  std::string Holding() const override {
    return mailbox_.empty() ? "the account" : "the account's " + Printable(mailbox_);
  }
  std::string StepWords(const Outgoing& m) const override {
    return "message " + std::to_string(m.index) + " to " +
           (mailbox_.empty() ? std::string("the account") : Printable(mailbox_));
  }

 private:
  // Shared with the other folders' outputs, so the connection outlives any single Imap while
  // another holder remains.
  std::shared_ptr<ImapAccount> account_;
  const std::string name_;
  const std::vector<std::string> folder_;
  const bool inbox_;
  const std::string special_use_;
  Reporter& reporter_;
  ImapCounts counts_;
  std::string mailbox_;
};

}  // namespace

std::unique_ptr<MessageOutput> MakeImap(const OutputTargets& targets, Reporter& reporter) {
  return std::make_unique<Imap>(targets, reporter);
}

}  // namespace tabrix_cli
