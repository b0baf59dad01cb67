/*
 * Extracts a few header values from a message's text and normalises line ends. SummariseHeaders
 * collects one header at a time, including its folded lines, and stores it once the next header or
 * the end of the headers shows that it is complete. Addresses and dates then go through
 * SplitMailbox and ParseDate. Encoded words are not decoded.
 */
#include "headers.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace forge {
namespace {

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

void SplitMailbox(const std::string& value, std::string& name, std::string& address) {
  const auto lt = value.find('<'), gt = value.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) {
    address = value.substr(lt + 1, gt - lt - 1);
    name = Trim(std::string_view(value).substr(0, lt));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
      name = name.substr(1, name.size() - 2);
  } else {
    const auto comma = value.find(',');
    address = Trim(std::string_view(value).substr(0, comma));
    name.clear();
  }
}

// Days from 1970-01-01 to y-m-d (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, which puts the leap day last and lets one formula give the day of the
  // year. For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  // Rounds down for negative years too, where plain division would round towards zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t ParseDate(const std::string& v) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* s = v.c_str();
  // Skips the optional weekday, as in "Mon, 5 Jan 2004 10:00:00 +0100".
  if (const char* comma = std::strchr(s, ',')) s = comma + 1;
  int day = 0, year = 0, hh = 0, mm = 0, ss = 0;
  // One byte longer than the widths in the sscanf format, for the terminating NUL.
  char mon[4] = {0}, zone[8] = {0};
  if (std::sscanf(s, " %d %3s %d %d:%d:%d %7s", &day, mon, &year, &hh, &mm, &ss, zone) < 6)
    return 0;
  unsigned month = 0;
  for (unsigned i = 0; i < 12; ++i)
    if (strcasecmp(mon, kMonths[i]) == 0) month = i + 1;
  if (!month || day < 1 || day > 31) return 0;
  // Two-digit years: 49 becomes 2049, 50 becomes 1950.
  if (year < 100) year += year < 50 ? 2000 : 1900;
  std::int64_t t =
      DaysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 + hh * 3600 + mm * 60 + ss;
  if ((zone[0] == '+' || zone[0] == '-') && std::strlen(zone) == 5) {
    const int z =
        ((zone[1] - '0') * 10 + (zone[2] - '0')) * 60 + (zone[3] - '0') * 10 + (zone[4] - '0');
    // Local time minus offset gives UTC: +0530 yields z = 330, so 19800 seconds are taken off. A
    // missing zone leaves the time as it is.
    t -= (zone[0] == '+' ? z : -z) * 60;
  }
  return t;
}

}  // namespace

HeaderSummary SummariseHeaders(std::string_view text) {
  HeaderSummary h;
  std::size_t i = 0;
  std::string name, value;
  // Stores the header held in name and value. The tests for an empty field let the first usable
  // occurrence win over later repeats.
  auto take = [&] {
    if (name.empty()) return;
    const std::string v = Trim(value);
    if (strcasecmp(name.c_str(), "Subject") == 0 && h.subject.empty())
      h.subject = v;
    else if (strcasecmp(name.c_str(), "From") == 0 && h.from_address.empty())
      SplitMailbox(v, h.from_name, h.from_address);
    else if (strcasecmp(name.c_str(), "To") == 0 && h.to_address.empty())
      SplitMailbox(v, h.to_name, h.to_address);
    else if (strcasecmp(name.c_str(), "Message-ID") == 0 && h.message_id.empty())
      h.message_id = v;
    else if (strcasecmp(name.c_str(), "Date") == 0 && h.date == 0)
      h.date = ParseDate(v);
    name.clear();
    value.clear();
  };
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    i = end + 1;
    if (line.empty()) break;
    // A folded line: its leading blanks shrink to one, so "a" continued by a tab and "b" reads "a
    // b".
    if (line[0] == ' ' || line[0] == '\t') {
      value += ' ';
      value += Trim(line);
      continue;
    }
    take();
    const auto colon = line.find(':');
    // take() has already cleared the name, so a line without a colon, and any folded lines after
    // it, store nothing.
    if (colon == std::string_view::npos) continue;
    name = Trim(line.substr(0, colon));
    value = std::string(line.substr(colon + 1));
  }
  // The last header has no successor to trigger its storing.
  take();
  return h;
}

std::string WithCrlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks back in the input, not the output, so "\n\n" becomes two CRLFs while an existing CRLF
    // stays as it is. A lone CR is kept.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace forge
