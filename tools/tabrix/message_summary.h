// What `list` says about one message, and what an mbox "From " line needs.
#ifndef TABRIX_TOOLS_TABRIX_MESSAGE_SUMMARY_H_
#define TABRIX_TOOLS_TABRIX_MESSAGE_SUMMARY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "mail_date.h"

namespace tabrix_cli {

class MimeMessage;

struct MessageSummary {
  std::uint64_t index = 0;
  std::uint64_t size = 0;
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

// The header fields of the summary as the MIME library reads them.
void SummariseFromMime(const MimeMessage& message, MessageSummary* summary);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MESSAGE_SUMMARY_H_
