// The summary of a message read from the raw fields of its header: for a
// deleted message, whose repaired header is the better reading than what
// the MIME library makes of the bytes as recovered (a lost field name
// there hides Subject or From). Encoded words are decoded to UTF-8.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_HEADER_SUMMARY_H_
#define TABRIX_TOOLS_TABRIX_MAIL_HEADER_SUMMARY_H_

#include <optional>
#include <string>
#include <string_view>

#include "mail/message_summary.h"

namespace tabrix_cli {

// A field value as text shown to people, in UTF-8, by one rule for every
// copy of a message: encoded words ("=?charset?B?...?=", "=?charset?Q?...?=")
// decoded in their own charset, blanks between two of them dropped, as the
// rule for them says; the text around them kept where it is UTF-8, else
// read in `fallback_charset` (the charset the message declares, from
// DeclaredCharset); what still is no text, U+FFFD.
std::string DecodeWords(std::string_view value, const std::string& fallback_charset = "");

// The display name of the first mailbox of an address field's value, so
// decoded; nullopt for none.
std::optional<std::string> DisplayNameOf(const std::string& value,
                                         const std::string& fallback_charset);

// The address of the first mailbox of an address field's value ("" for
// none), as SummariseFromHeader reads it.
std::string FirstMailboxAddress(const std::string& value);

// The address of a message's From field where its header is written so
// plainly that no reading could take it otherwise: every line up to the
// field a field of its own or a fold, the value one plain address, alone
// or after a display name of no special characters. nullopt where it is
// not that plain (a MIME parse has to say).
std::optional<std::string> PlainSender(std::string_view message);

// Fills From (text, display name, address), Subject and Message-ID of
// *summary from the header of `message`, where it has them; marks the
// summary parsed when any (or a Date) was found. The date is not the
// summary's to judge: the record takes it by DateOfMessage.
void SummariseFromHeader(std::string_view message, MessageSummary* summary);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_HEADER_SUMMARY_H_
