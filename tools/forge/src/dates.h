// Dates as mail headers and folder structures write them.
#ifndef TABRIX_TOOLS_FORGE_DATES_H_
#define TABRIX_TOOLS_FORGE_DATES_H_

#include <cstdint>
#include <string>

namespace forge {

// "Mon, 17 Jun 2002 22:02:30 +0200" for Unix time t shown in the zone that
// is zone_minutes east of UTC.
std::string MailDate(std::int64_t t, int zone_minutes);
// "20020617220230" (UTC), for message ids.
std::string CompactDate(std::int64_t t);
// 100-ns intervals since 1601-01-01.
std::uint64_t FileTime(std::int64_t t);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_DATES_H_
