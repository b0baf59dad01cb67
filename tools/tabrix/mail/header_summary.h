// The summary of a message read from the raw fields of its header: for a
// deleted message, whose repaired header is the better reading than what
// the MIME library makes of the bytes as recovered (a lost field name
// there hides Subject or From). Encoded words are decoded to UTF-8.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_HEADER_SUMMARY_H_
#define TABRIX_TOOLS_TABRIX_MAIL_HEADER_SUMMARY_H_

#include <string>
#include <string_view>

#include "mail/message_summary.h"

namespace tabrix_cli {

// Encoded words ("=?charset?B?...?=", "=?charset?Q?...?=") of a field value
// decoded to UTF-8; blanks between two encoded words go, as the rule says.
std::string DecodeWords(std::string_view value);

// Fills the date, From (text, display name, address), Subject and
// Message-ID of *summary from the header of `message`, where it has them;
// marks the summary parsed when any was found.
void SummariseFromHeader(std::string_view message, MessageSummary* summary);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_HEADER_SUMMARY_H_
