// The one way every text slot hands out text.
#ifndef QUORVIN_TEXT_OUT_H_
#define QUORVIN_TEXT_OUT_H_

#include <string_view>

#include "quorvin/arg.h"

namespace quorvin {

// (buffer, size, size_t* length): copies at most size - 1 bytes of `text`
// and a terminating NUL into buffer (nothing when size is 0 or buffer is
// null) and stores text.size() in *length, so a caller can ask with size 0
// first. kBadArgument, nothing written, when length is null.
int PutText(std::string_view text, MpArg buffer, MpArg size, MpArg length);

}  // namespace quorvin

#endif  // QUORVIN_TEXT_OUT_H_
