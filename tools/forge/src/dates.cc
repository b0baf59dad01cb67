/*
 * Turns Unix seconds into calendar fields with integer arithmetic alone, then prints them in two
 * text forms. Both printers go through one conversion that knows only UTC, so a zone is applied by
 * shifting the time beforehand. The file time needs no calendar and is a plain change of epoch and
 * unit.
 */
#include "dates.h"

#include <cstdio>

namespace forge {
namespace {

struct Civil {
  int year;
  unsigned month, day, hour, minute, second, weekday;  // weekday 0 = Sunday
};

// Days since 1970-01-01 to a proleptic Gregorian date.
Civil FromUnix(std::int64_t t) {
  // Rounds down for times before 1970 as well: t = -1 gives day -1 and second 86399, which is
  // 23:59:59.
  std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  const std::int64_t secs = t - days * 86400;
  Civil c{};
  c.hour = static_cast<unsigned>(secs / 3600);
  c.minute = static_cast<unsigned>(secs / 60 % 60);
  c.second = static_cast<unsigned>(secs % 60);
  c.weekday = static_cast<unsigned>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // Counts from 0000-03-01, so a leap day falls at the end of its year; mp below is 0 for March
  // and 11 for February.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  c.day = doy - (153 * mp + 2) / 5 + 1;
  c.month = mp < 10 ? mp + 3 : mp - 9;
  c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
  return c;
}

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string MailDate(std::int64_t t, int zone_minutes) {
  const Civil c = FromUnix(t + zone_minutes * 60);
  // The sign is printed apart from the digits: -90 becomes "-0130".
  const int z = zone_minutes < 0 ? -zone_minutes : zone_minutes;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %u %s %d %02u:%02u:%02u %c%02d%02d", kDays[c.weekday], c.day,
                kMonths[c.month - 1], c.year, c.hour, c.minute, c.second,
                zone_minutes < 0 ? '-' : '+', z / 60, z % 60);
  return buf;
}

std::string CompactDate(std::int64_t t) {
  const Civil c = FromUnix(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02u%02u%02u", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

std::uint64_t FileTime(std::int64_t t) {
  return static_cast<std::uint64_t>(t + 11644473600LL) * 10000000ull;
}

}  // namespace forge
