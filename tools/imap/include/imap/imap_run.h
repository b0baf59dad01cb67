// `extract PATH... --imap URL` as one entry function: every message the
// scan finds in the named folder files (or the folder files of a named
// store directory) appended to the account, folder by folder, and what
// happened said on `err`. The tool's command calls it with its own options
// and date rule; the tests drive it through a small program.
#ifndef TABRIX_TOOLS_IMAP_IMAP_RUN_H_
#define TABRIX_TOOLS_IMAP_IMAP_RUN_H_

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "imap/delivery.h"
#include "tabrix/recovery.h"

namespace tabrix_imap {

struct MessageDate {
  std::int64_t unix_time = 0;
  int zone_minutes = 0;
};

// One message as the caller wants it stored: the bytes (for a deleted
// message its repaired bytes, say), whether they differ from what the
// library read, and its date; or why it is not to be sent.
struct Rendition {
  std::string bytes;
  bool changed = false;
  MessageDate date;
  std::optional<std::string> error;  // "it cannot be read: ...": not sent, a failure
};

struct ImapRunOptions {
  std::vector<std::string> paths;
  std::string url;
  TlsOptions tls;
  // The bytes and date for a message (it reads them: the same bytes it
  // writes to files), given the folder file's modification time for its
  // date rule. Fragments and empty records are not asked for.
  std::function<Rendition(const tabrix::Message& message, std::int64_t folder_time)> render;
  // Ctrl-C: asked between messages.
  std::function<bool()> stop;
  std::ostream* err = nullptr;
};

// The exit codes of the tool: 0 all delivered (or there already), 1 some
// could not be (each named), 2 a bad account address, 3 nothing could be
// done (no folder could be read, no connection, the login refused);
// 130 when stopped.
int RunImapDelivery(const ImapRunOptions& options);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_IMAP_RUN_H_
