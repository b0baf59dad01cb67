/*
 * Turns the text of a mail date into Unix time with a cursor that moves forward and never backs
 * up. ParseDateText takes day, month, year, time and zone from a Reader in that order, gives
 * nullopt at the first required part that is missing or out of range, and has DaysFromCivil count
 * the days. ReceivedDateText cuts a header value down to its date and runs the same parse.
 */
#include "recovery/mail_date_text.h"

#include <array>
#include <cctype>
#include <string>

namespace tabrix_cli {
namespace {

// Holds a view, not a copy, so the text must outlive the Reader. A Number() that fails keeps the
// digits it has passed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Blanks, line breaks and (nested) comments.
  void SkipSpace() {
    int depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      // Inside a comment any character is skipped. A ')' with no comment open stops the skip like
      // other text, and an unclosed comment runs to the end.
      if (c == '(') {
        ++depth;
      } else if (c == ')' && depth > 0) {
        --depth;
      } else if (depth == 0 && !std::isspace(static_cast<unsigned char>(c))) {
        return;
      }
      ++at_;
    }
  }
  std::optional<int> Number(std::size_t min_digits, std::size_t max_digits) {
    std::size_t n = 0;
    int value = 0;
    while (at_ < text_.size() && n < max_digits &&
           std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      value = value * 10 + (text_[at_] - '0');
      ++at_;
      ++n;
    }
    if (n < min_digits) return std::nullopt;
    return value;
  }
  std::string Word() {
    std::string word;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_])));
      ++at_;
    }
    return word;
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // The '\0' given at the end is neither a letter nor a sign, so callers need no end test of their
  // own.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // For 3 Mar 2003, era is 5, yoe 3 and doy 2, so doe is 1097 and the result 730485 + 1097 -
  // 719468 = 12114.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Zone names of the old mail standard; military letters count as +0000.
std::optional<int> NamedZone(const std::string& name) {
  static const struct {
    const char* name;
    int minutes;
  } kZones[] = {{"ut", 0},         {"gmt", 0},        {"utc", 0},        {"z", 0},
                {"est", -5 * 60},  {"edt", -4 * 60},  {"cst", -6 * 60},  {"cdt", -5 * 60},
                {"mst", -7 * 60},  {"mdt", -6 * 60},  {"pst", -8 * 60},  {"pdt", -7 * 60}};
  for (const auto& zone : kZones) {
    if (name == zone.name) return zone.minutes;
  }
  if (name.size() == 1) return 0;
  return std::nullopt;
}

}  // namespace

std::optional<DateText> ParseDateText(std::string_view text) {
  Reader r(text);
  r.SkipSpace();
  if (std::isalpha(static_cast<unsigned char>(r.Peek()))) {
    const std::string day = r.Word();
    // The weekday may be any word of three letters or more; it is not compared with the date.
    if (day.size() < 3) return std::nullopt;
    r.SkipSpace();
    r.Take(',');
    r.SkipSpace();
  }
  const std::optional<int> day = r.Number(1, 2);
  if (!day || *day < 1 || *day > 31) return std::nullopt;
  r.SkipSpace();
  r.Take('-');  // "3-Mar-2003" is seen too
  const std::string month_word = r.Word();
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    // Three letters decide, so "March" and "Sept" match as well.
    if (month_word.compare(0, 3, kMonths[i]) == 0 && month_word.size() >= 3) {
      month = static_cast<int>(i) + 1;
    }
  }
  if (month == 0) return std::nullopt;
  r.Take('-');
  r.SkipSpace();
  std::optional<int> year = r.Number(2, 4);
  if (!year) return std::nullopt;
  // 03 gives 2003 and 99 gives 1999; a three-digit 103, a count from 1900, gives 2003.
  if (*year < 50) {
    *year += 2000;
  } else if (*year < 1000) {
    *year += 1900;
  }
  r.SkipSpace();
  const std::optional<int> hour = r.Number(1, 2);
  if (!hour || !r.Take(':')) return std::nullopt;
  const std::optional<int> minute = r.Number(2, 2);
  if (!minute) return std::nullopt;
  int second = 0;
  if (r.Take(':')) {
    const std::optional<int> s = r.Number(2, 2);
    if (!s) return std::nullopt;
    second = *s;
  }
  // Second 60 is a leap second; it comes out as the first second of the next minute.
  if (*hour > 23 || *minute > 59 || second > 60) return std::nullopt;
  r.SkipSpace();
  int zone = 0;
  const char sign = r.Peek();
  if (sign == '+' || sign == '-') {
    r.Take(sign);
    const std::optional<int> hhmm = r.Number(4, 4);
    if (!hhmm || *hhmm % 100 > 59) return std::nullopt;
    zone = (*hhmm / 100) * 60 + *hhmm % 100;
    if (sign == '-') zone = -zone;
  } else if (std::isalpha(static_cast<unsigned char>(sign))) {
    // An unknown zone name counts as UTC and does not reject the date.
    zone = NamedZone(r.Word()).value_or(0);
  }
  DateText date;
  date.zone_minutes = zone;
  // The zone is east of UTC, so it is subtracted: 12:22:02 +0100 becomes 11:22:02 UTC.
  date.unix_time = DaysFromCivil(*year, static_cast<unsigned>(month),
                                 static_cast<unsigned>(*day)) * 86400 +
                   *hour * 3600 + *minute * 60 + second - zone * 60;
  return date;
}

std::optional<DateText> ReceivedDateText(std::string_view value) {
  const std::size_t semicolon = value.rfind(';');
  // Without this test npos + 1 would wrap to 0 and the whole value would be parsed.
  if (semicolon == std::string_view::npos) return std::nullopt;
  return ParseDateText(value.substr(semicolon + 1));
}

}  // namespace tabrix_cli
