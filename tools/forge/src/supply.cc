/*
 * Yields one message per call, either a given text with its headers read or a generated one. Each
 * call moves one shared clock forward, so the same dates come out only for the same sequence of
 * calls.
 */
#include "supply.h"

#include "headers.h"

namespace forge {

MessageSupply::MessageSupply(const Options& options)
    : options_(options), clock_rng_(options.seed, Stream::names, 7) {
  // Somewhere in 2001 to 2005, when folders of this kind were common.
  clock_ = 978307200 + clock_rng_.Range(0, 4 * 365 * 86400);
}

Mail MessageSupply::Make(std::uint32_t id, bool with_marker) {
  clock_ += static_cast<std::int64_t>(clock_rng_.LogRange(60, 2 * 86400));
  if (given()) {
    Mail m;
    m.text = options_.given[next_given_++ % options_.given.size()];
    const HeaderSummary h = SummariseHeaders(m.text);
    m.subject = h.subject;
    m.from_name = h.from_name;
    m.from_address = h.from_address;
    m.to_name = h.to_name;
    m.to_address = h.to_address;
    m.message_id = h.message_id;
    m.date = h.date ? h.date : clock_;
    m.received = m.date;
    static const char kMarker[] = {'\x00', '\x7F', '\x00', '\x7F'};
    // The search resumes one byte on, so overlapping markers count: 00 7F 00 7F 00 7F gives
    // offsets 0 and 2.
    for (auto at = m.text.find(kMarker, 0, 4); at != std::string::npos;
         at = m.text.find(kMarker, at + 1, 4))
      m.markers.push_back(at);
    return m;
  }
  // The size follows from seed, id and mix, not from earlier calls; under mixed, a roll of 69 is
  // small, 70 medium and 96 large.
  Rng pick(options_.seed, Stream::names, id);
  SizeClass size = SizeClass::small;
  const auto roll = pick.Below(100);
  switch (options_.mix) {
    case SizeMix::small:
      break;
    case SizeMix::mixed:
      size = roll < 70 ? SizeClass::small : roll < 96 ? SizeClass::medium : SizeClass::large;
      break;
    case SizeMix::large:
      size = roll < 20 ? SizeClass::small : roll < 55 ? SizeClass::medium : SizeClass::large;
      break;
  }
  return make_mail(options_.seed, id, size, clock_, with_marker);
}

}  // namespace forge
