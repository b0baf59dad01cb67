// Dates written as text in a header, read by the tool itself: the MIME
// library reads the Date field, but the date of a Received field follows its
// last ';' and needs reading here.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_MAIL_DATE_H_
#define TABRIX_TOOLS_TABRIX_MAIL_MAIL_DATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabrix_cli {

// A moment and the zone it was written in.
struct MailDate {
  std::int64_t unix_time = 0;
  int zone_minutes = 0;
};

// "[Mon,] 1 Mar 2004 12:34[:56] +0100" (also the obsolete zone names UT,
// GMT, EST... and a missing zone, taken as UTC). nullopt for anything else.
// Lenient, for telling whether a value is a date at all.
std::optional<MailDate> ParseMailDate(std::string_view text);

// A date written whole: as ParseMailDate reads it, but with its zone and
// nothing after it but comments. A date cut or overwritten part way
// ("13:21:29 -03??") is no date to go by: read leniently it would be hours
// off.
std::optional<MailDate> WholeMailDate(std::string_view text);

// The whole date after the last ';' of a Received field's value.
std::optional<MailDate> ReceivedDate(std::string_view received);

// Where a message's date came from.
enum class DateSource {
  kDate,        // its Date field
  kReceived,    // its first (topmost) Received field: the last hop's time
  kFolderTime,  // the folder file's modification time
};

// The word for it in reports: "date", "received", "folder_time".
const char* DateSourceName(DateSource source);

struct MessageDate {
  MailDate when;
  DateSource source = DateSource::kDate;
};

// "2004-03-01 12:34:56 +0100", in the message's own zone.
std::optional<std::string> ReadableDate(const MailDate& date);
// "2004-03-01T12:34:56+01:00" (ISO 8601).
std::optional<std::string> IsoDate(const MailDate& date);
// "Mon Mar  1 11:34:56 2004" in UTC, for an mbox "From " line.
std::optional<std::string> MboxDate(const MailDate& date);

// A message's one date, for everything that shows or carries one (reports,
// file times, Maildir names, mbox "From " lines, IMAP's INTERNALDATE): its
// Date field where that is whole, else the date of its first Received
// field where that is whole, else `folder_time` (in UTC); nullopt when not
// even that is known. `message` is the bytes as written (a deleted
// message's repaired header). Never a made-up value.
std::optional<MessageDate> DateOfMessage(std::string_view message,
                                         std::optional<std::int64_t> folder_time);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_MAIL_DATE_H_
