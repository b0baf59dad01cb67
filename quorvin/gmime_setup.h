// GMime's one-time set-up.
#ifndef QUORVIN_GMIME_SETUP_H_
#define QUORVIN_GMIME_SETUP_H_

namespace quorvin {

// Calls g_mime_init the first time; safe from any number of threads. GMime
// is never shut down: other threads may still be parsing when a caller is
// done, and its global tables are freed with the process.
void EnsureGMime();

}  // namespace quorvin

#endif  // QUORVIN_GMIME_SETUP_H_
