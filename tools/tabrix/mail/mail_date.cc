#include "mail/mail_date.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <string>

#include "mail/header_field_text.h"

namespace tabrix_cli {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at_;
      } else if (c == '(') {  // a comment, such as "(PST)"
        int depth = 0;
        for (; at_ < text_.size(); ++at_) {
          if (text_[at_] == '(') ++depth;
          if (text_[at_] == ')' && --depth == 0) break;
        }
        ++at_;
      } else {
        return;
      }
    }
  }
  std::optional<int> Number(std::size_t min_digits, std::size_t max_digits) {
    SkipBlanks();
    std::size_t n = 0;
    int value = 0;
    while (at_ < text_.size() && n < max_digits &&
           std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      value = value * 10 + (text_[at_++] - '0');
      ++n;
    }
    if (n < min_digits) return std::nullopt;
    return value;
  }
  std::string Word() {
    SkipBlanks();
    std::string word;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_++])));
    }
    return word;
  }
  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipBlanks();
    return at_ >= text_.size();
  }
  char Peek() {
    SkipBlanks();
    return at_ < text_.size() ? text_[at_] : '\0';
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

int MonthNumber(const std::string& word) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int m = 0; m < 12; ++m) {
    if (word == kMonths[m]) return m + 1;
  }
  return 0;
}

std::optional<int> ZoneMinutes(Reader& reader, bool whole) {
  if (reader.AtEnd()) return whole ? std::nullopt : std::optional<int>(0);
  const char sign = reader.Peek();
  if (sign == '+' || sign == '-') {
    reader.Take(sign);
    const std::optional<int> hhmm = reader.Number(4, 4);
    if (!hhmm || *hhmm % 100 >= 60) return std::nullopt;
    const int minutes = *hhmm / 100 * 60 + *hhmm % 100;
    return sign == '-' ? -minutes : minutes;
  }
  const std::string name = reader.Word();
  static const struct {
    const char* name;
    int hours;
  } kZones[] = {{"ut", 0},   {"gmt", 0},  {"z", 0},    {"utc", 0},  {"est", -5}, {"edt", -4},
                {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const auto& zone : kZones) {
    if (name == zone.name) return zone.hours * 60;
  }
  return std::nullopt;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<std::tm> ZonedTime(const MailDate& date, std::int64_t shift_seconds) {
  const std::time_t when = static_cast<std::time_t>(date.unix_time + shift_seconds);
  std::tm parts{};
  if (gmtime_r(&when, &parts) == nullptr) return std::nullopt;
  return parts;
}

std::optional<std::string> Formatted(const MailDate& date, std::int64_t shift_seconds,
                                     const char* pattern) {
  std::optional<std::tm> parts = ZonedTime(date, shift_seconds);
  if (!parts) return std::nullopt;
  char text[64];
  if (std::strftime(text, sizeof text, pattern, &*parts) == 0) return std::nullopt;
  return std::string(text);
}

std::string ZoneText(int minutes, bool colon) {
  const char sign = minutes < 0 ? '-' : '+';
  const int magnitude = minutes < 0 ? -minutes : minutes;
  char text[16];
  std::snprintf(text, sizeof text, colon ? "%c%02d:%02d" : "%c%02d%02d", sign,
                (magnitude / 60) % 100, magnitude % 60);
  return text;
}

std::optional<MailDate> Parsed(std::string_view text, bool whole) {
  Reader reader(text);
  if (!std::isdigit(static_cast<unsigned char>(reader.Peek()))) {
    if (reader.Word().size() != 3 || !reader.Take(',')) return std::nullopt;
  }
  const std::optional<int> day = reader.Number(1, 2);
  const int month = MonthNumber(reader.Word());
  std::optional<int> year = reader.Number(2, 4);
  if (!day || month == 0 || !year || *day < 1 || *day > 31) return std::nullopt;
  if (*year < 50) *year += 2000;
  if (*year < 1000) *year += 1900;
  const std::optional<int> hour = reader.Number(1, 2);
  if (!hour || !reader.Take(':')) return std::nullopt;
  const std::optional<int> minute = reader.Number(2, 2);
  int second = 0;
  if (reader.Take(':')) {
    const std::optional<int> s = reader.Number(2, 2);
    if (!s) return std::nullopt;
    second = *s;
  }
  if (!minute || *hour > 23 || *minute > 59 || second > 60) return std::nullopt;
  const std::optional<int> zone = ZoneMinutes(reader, whole);
  if (!zone || (whole && !reader.AtEnd())) return std::nullopt;
  MailDate date;
  date.zone_minutes = *zone;
  date.unix_time = DaysFromCivil(*year, month, *day) * 86400 + *hour * 3600 + *minute * 60 +
                   second - std::int64_t{*zone} * 60;
  return date;
}

}  // namespace

std::optional<MailDate> ParseMailDate(std::string_view text) { return Parsed(text, false); }

std::optional<MailDate> WholeMailDate(std::string_view text) { return Parsed(text, true); }

std::optional<MailDate> ReceivedDate(std::string_view received) {
  const std::size_t semicolon = received.rfind(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  return WholeMailDate(received.substr(semicolon + 1));
}

std::optional<std::string> ReadableDate(const MailDate& date) {
  std::optional<std::string> text =
      Formatted(date, std::int64_t{date.zone_minutes} * 60, "%Y-%m-%d %H:%M:%S");
  if (!text) return std::nullopt;
  return *text + " " + ZoneText(date.zone_minutes, false);
}

std::optional<std::string> IsoDate(const MailDate& date) {
  std::optional<std::string> text =
      Formatted(date, std::int64_t{date.zone_minutes} * 60, "%Y-%m-%dT%H:%M:%S");
  if (!text) return std::nullopt;
  return *text + ZoneText(date.zone_minutes, true);
}

std::optional<std::string> MboxDate(const MailDate& date) {
  return Formatted(date, 0, "%a %b %e %H:%M:%S %Y");
}

const char* DateSourceName(DateSource source) {
  switch (source) {
    case DateSource::kDate:
      return "date";
    case DateSource::kReceived:
      return "received";
    case DateSource::kFolderTime:
      return "folder_time";
  }
  return "date";
}

std::optional<MessageDate> DateOfMessage(std::string_view message,
                                         std::optional<std::int64_t> folder_time) {
  if (std::optional<std::string> text = RawHeaderField(message, "Date")) {
    if (std::optional<MailDate> date = WholeMailDate(*text)) {
      return MessageDate{*date, DateSource::kDate};
    }
  }
  if (std::optional<std::string> received = RawHeaderField(message, "Received")) {
    if (std::optional<MailDate> date = ReceivedDate(*received)) {
      return MessageDate{*date, DateSource::kReceived};
    }
  }
  if (folder_time) return MessageDate{MailDate{*folder_time, 0}, DateSource::kFolderTime};
  return std::nullopt;
}

}  // namespace tabrix_cli
