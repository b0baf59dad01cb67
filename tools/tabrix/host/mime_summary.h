// A message's summary (From, Subject, Message-ID) as the MIME library reads
// its header.
#ifndef TABRIX_TOOLS_TABRIX_HOST_MIME_SUMMARY_H_
#define TABRIX_TOOLS_TABRIX_HOST_MIME_SUMMARY_H_

#include <string>

#include "host/mime_message.h"
#include "mail/message_summary.h"

namespace tabrix_cli {

// Fills the header fields of *summary; marks it parsed when the library
// could parse the message. The library finds the fields and reads the
// address; the text shown to people (Subject, From, the display name) is
// decoded from the fields' raw values by the tool's one rule (DecodeWords,
// with `fallback_charset`, the charset the message declares), as it is for
// a deleted copy's repaired header.
void SummariseFromMime(const MimeMessage& message, const std::string& fallback_charset,
                       MessageSummary* summary);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_HOST_MIME_SUMMARY_H_
