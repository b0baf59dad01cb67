// --imap URL: every message appended to a folder of a mail account, as one
// more output of the run (beside .eml files, an mbox, a Maildir), so that it
// gets the same record: rejoined, repaired, the recovery field on top, the
// tree's marks as IMAP flags, the one date as INTERNALDATE, --dedupe and
// --json. One connection serves every folder of the run (ImapAccount); a
// message the folder holds already is not appended again.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_IMAP_OUTPUT_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_IMAP_OUTPUT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "cli/reporter.h"
#include "output/message_output.h"
#include "output/outputs.h"

namespace tabrix_imap {
class Delivery;
}  // namespace tabrix_imap

namespace tabrix_cli {

struct OutputRequest;

// What a folder's messages came to in the account.
struct ImapCounts {
  std::uint64_t appended = 0, there = 0, refused = 0, failed = 0;
  ImapCounts& operator+=(const ImapCounts& o) {
    appended += o.appended;
    there += o.there;
    refused += o.refused;
    failed += o.failed;
    return *this;
  }
};
// "12 appended, 3 already there, 1 refused".
std::string ImapWords(const ImapCounts& counts);

// The account of a run: logged in once, before any folder is written.
class ImapAccount {
 public:
  // Parses the address, takes the secret (environment or prompt) and logs
  // in; says what it delivers to. Null, the reason said and *exit_code the
  // tool's code (2 a bad address, 3 no connection or login), on failure.
  static std::shared_ptr<ImapAccount> Connect(const OutputRequest& request, Reporter& reporter,
                                              int* exit_code);
  ~ImapAccount();

  tabrix_imap::Delivery& delivery() { return *delivery_; }
  // Every folder's counts, added up.
  ImapCounts& total() { return total_; }
  // At the end of the run: the reconnections, if any.
  void SayEnd(Reporter& reporter) const;

 private:
  std::unique_ptr<tabrix_imap::Delivery> delivery_;
  ImapCounts total_;
};

std::unique_ptr<MessageOutput> MakeImap(const OutputTargets& targets, Reporter& reporter);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_IMAP_OUTPUT_H_
