// The messages a folder is filled with, generated or given, one at a time so
// that a large folder never holds more than one in memory.
#ifndef TABRIX_TOOLS_FORGE_SUPPLY_H_
#define TABRIX_TOOLS_FORGE_SUPPLY_H_

#include <cstdint>

#include "forge/forge.h"
#include "rng.h"

namespace forge {

class MessageSupply {
 public:
  explicit MessageSupply(const Options& options);
  // Message number `id` (from 1); with_marker asks for the .mbx marker bytes
  // in its text (generated messages only).
  Mail Make(std::uint32_t id, bool with_marker);
  bool given() const { return !options_.given.empty(); }
  std::size_t given_count() const { return options_.given.size(); }

 private:
  const Options& options_;
  Rng clock_rng_;
  std::int64_t clock_;
  std::size_t next_given_ = 0;
};

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_SUPPLY_H_
