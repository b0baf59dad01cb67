// Reading a text out-parameter the way the text rule allows: the length
// with size 0 first, then the text. Header-only, so that callers that reach
// the slots through another library's forwarders can use it too.
#ifndef QUORVIN_READ_TEXT_H_
#define QUORVIN_READ_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "quorvin/arg.h"

namespace quorvin {

// call(buffer, size, size_t* length) is a slot following the text rule and
// returns its result. Asks for the length, then for the text into a buffer
// of length + 1 bytes. nullopt when either call does not return 0; a text
// that shrank between the calls is cut to the second length.
template <typename Call>
std::optional<std::string> ReadText(Call&& call) {
  std::size_t length = 0;
  if (call(MpArg{0}, MpArg{0}, Arg(&length)) != 0) return std::nullopt;
  std::string text(length + 1, '\0');
  std::size_t again = 0;
  if (call(Arg(text.data()), static_cast<MpArg>(text.size()), Arg(&again)) != 0) {
    return std::nullopt;
  }
  text.resize(std::min(length, again));
  return text;
}

}  // namespace quorvin

#endif  // QUORVIN_READ_TEXT_H_
