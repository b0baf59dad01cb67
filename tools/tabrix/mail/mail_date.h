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
std::optional<MailDate> ParseMailDate(std::string_view text);

// The date after the last ';' of a Received field's value.
std::optional<MailDate> ReceivedDate(std::string_view received);

// "2004-03-01 12:34:56 +0100", in the message's own zone.
std::optional<std::string> ReadableDate(const MailDate& date);
// "2004-03-01T12:34:56+01:00" (ISO 8601).
std::optional<std::string> IsoDate(const MailDate& date);
// "Mon Mar  1 11:34:56 2004" in UTC, for an mbox "From " line.
std::optional<std::string> MboxDate(const MailDate& date);

// The time a written message file carries: `date`, the Date field read as
// a date, else the date of `first_received`, the value of the first
// Received field; nullopt when neither gives one (the file is then left as
// it is).
std::optional<std::int64_t> MessageFileTime(std::optional<std::int64_t> date,
                                            const std::optional<std::string>& first_received);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_MAIL_DATE_H_
