// What the tool says in the mail itself about a message it changed or that
// came back damaged: a header field of its own on top of the written file
// (a mail client shows it where it shows the subject), and for a Maildir a
// keyword that an IMAP client sees as a flag. Sound mail gets neither.
#ifndef TABRIX_TOOLS_TABRIX_REPAIR_RECOVERY_NOTE_H_
#define TABRIX_TOOLS_TABRIX_REPAIR_RECOVERY_NOTE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix_cli {

// The field's name, and the keyword a Maildir file carries alike (the one
// the IMAP delivery sets too).
inline constexpr const char* kRecoveryField = "X-Tabrix-Recovered";
inline constexpr const char* kRecoveredKeyword = "$Recovered";

// Whether `bytes` is a multipart message whose outermost boundary is never
// closed (no `--BOUNDARY--` line): what is left of a message cut short.
bool LacksClosingBoundary(std::string_view bytes);

// The field's value: "deleted message, 12 bytes replaced; zeros 2 KiB;
// cut". `deleted`: a message of freed blocks, written repaired with
// `bytes_replaced` bytes put in; `marks` as ReadDamage gives them. Empty
// for a sound message.
std::string RecoveryNote(const std::vector<tabrix::Damage>& marks, bool deleted,
                         std::uint64_t bytes_replaced, bool unclosed_mime);

// The line break a field put on top of `message` takes: the one its first
// line ends with (CRLF, else LF; CRLF for a message of one line).
std::string_view LineBreakOf(std::string_view message);

// The whole field for the top of `message`, with the line break its first
// line has (CRLF, else LF), folded between phrases to keep lines short.
std::string RecoveryField(std::string_view note, std::string_view message);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_REPAIR_RECOVERY_NOTE_H_
