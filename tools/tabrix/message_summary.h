// What `list` says about one message, and what an mbox "From " line needs.
#ifndef TABRIX_TOOLS_TABRIX_MESSAGE_SUMMARY_H_
#define TABRIX_TOOLS_TABRIX_MESSAGE_SUMMARY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "mime_access.h"
#include "tabrix/tabrix.h"

namespace tabrix_cli {

struct MessageSummary {
  std::uint32_t index = 0;
  std::uint32_t size = 0;
  bool fixed_block = false;
  // False when the MIME library cannot parse the message; the header
  // fields below are then absent.
  bool parsed = false;
  std::optional<MailDate> date;
  std::optional<std::string> from;
  std::optional<std::string> from_name;
  std::optional<std::string> from_address;
  std::optional<std::string> subject;
  std::optional<std::string> message_id;
};

// What the message was recovered from: "blocks", "freed blocks" (a deleted
// .dbx message) or "record" (.mbx).
std::string KindWord(bool fixed_block, bool mbx);

// Parses the message if needed and reads its summary.
MessageSummary Summarise(std::uint32_t index, CFolderMessage* message);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MESSAGE_SUMMARY_H_
