// Dates as mail headers write them ("Mon, 3 Mar 2003 12:22:02 +0100"), read
// from raw header text: for a Received field's date, and to tell whether a
// field whose name was lost held a date.
#ifndef TABRIX_TOOLS_TABRIX_RECOVERY_MAIL_DATE_TEXT_H_
#define TABRIX_TOOLS_TABRIX_RECOVERY_MAIL_DATE_TEXT_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabrix_cli {

struct DateText {
  std::int64_t unix_time = 0;
  int zone_minutes = 0;
};

// "[Day,] D Mon YYYY HH:MM[:SS] [zone]" with blanks and comments around the
// parts; two-digit years as mail software reads them. nullopt when the text
// is not such a date (trailing text after the zone is allowed).
std::optional<DateText> ParseDateText(std::string_view text);

// The date of a Received field: what follows its last ';'.
std::optional<DateText> ReceivedDateText(std::string_view value);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RECOVERY_MAIL_DATE_TEXT_H_
