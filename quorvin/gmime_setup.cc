/*
 * Runs GMime's initialiser once per process, whichever thread gets here first.
 */
#include "gmime_setup.h"

#include <gmime/gmime.h>

#include <mutex>

namespace quorvin {

void EnsureGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

}  // namespace quorvin
