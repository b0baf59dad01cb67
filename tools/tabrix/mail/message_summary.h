// What `list` says about one message's header, and what an mbox "From "
// line needs.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_MESSAGE_SUMMARY_H_
#define TABRIX_TOOLS_TABRIX_MAIL_MESSAGE_SUMMARY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "mail/mail_date.h"

namespace tabrix_cli {

struct MessageSummary {
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  bool freed = false;  // of freed blocks: a deleted message
  // False when the MIME library cannot parse the message; the header
  // fields below are then absent.
  bool parsed = false;
  // The message's one date (DateOfMessage), which every output uses; for
  // mail it is there whenever the folder file's time is known, parsed or
  // not, summarised or not.
  std::optional<MessageDate> date;
  // The date of its first Received field where that is whole: when the
  // last hop took it in (a timeline's own column).
  std::optional<MailDate> received;
  std::optional<std::string> from;
  std::optional<std::string> from_name;
  std::optional<std::string> from_address;
  std::optional<std::string> subject;
  std::optional<std::string> message_id;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_MESSAGE_SUMMARY_H_
