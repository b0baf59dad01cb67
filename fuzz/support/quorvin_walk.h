// The MIME walk (mime_walk.h) straight on the MIME library's interface,
// held to its results and misuse answers: every object handed out is taken
// back through its owner.
#ifndef TABRIX_FUZZ_SUPPORT_QUORVIN_WALK_H_
#define TABRIX_FUZZ_SUPPORT_QUORVIN_WALK_H_

#include <cstdint>

#include "quorvin/quorvin.h"

namespace fuzz_support {

// A digest of what the walk saw.
std::uint64_t WalkParsedMessage(CMIMEMessage* message, int depth = 0);

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_QUORVIN_WALK_H_
