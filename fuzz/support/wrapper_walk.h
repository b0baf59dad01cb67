// The MIME walk (mime_walk.h) of a message's whole structure through the
// library's own wrappers (and so through the real MIME library behind
// them): every header field, parameter, address, part, attachment, content
// byte and embedded message, within the walk limits. Checks each result the
// wrappers document and gives every wrapper back.
#ifndef TABRIX_FUZZ_SUPPORT_WRAPPER_WALK_H_
#define TABRIX_FUZZ_SUPPORT_WRAPPER_WALK_H_

#include <cstdint>

#include "tabrix/tabrix.h"

namespace fuzz_support {

// A digest of what the walk saw, 0 when the message cannot be parsed.
std::uint64_t WalkWrappedMessage(CFolderMessage* message, int depth = 0);

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_WRAPPER_WALK_H_
