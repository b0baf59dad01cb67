// A message's summary (date, From, Subject, Message-ID) as the MIME library
// reads its header.
#ifndef TABRIX_TOOLS_TABRIX_HOST_MIME_SUMMARY_H_
#define TABRIX_TOOLS_TABRIX_HOST_MIME_SUMMARY_H_

#include "host/mime_message.h"
#include "mail/message_summary.h"

namespace tabrix_cli {

// Fills the header fields of *summary; marks it parsed when the library
// could parse the message.
void SummariseFromMime(const MimeMessage& message, MessageSummary* summary);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_HOST_MIME_SUMMARY_H_
