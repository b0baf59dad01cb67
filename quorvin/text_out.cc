#include "text_out.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "results.h"

namespace quorvin {

int PutText(std::string_view text, MpArg buffer, MpArg size, MpArg length) {
  auto* out_length = ArgPointer<std::size_t>(length);
  if (out_length == nullptr) return kBadArgument;
  auto* out = ArgPointer<char>(buffer);
  if (out != nullptr && size > 0) {
    const std::size_t copied = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
  }
  *out_length = text.size();
  return kOk;
}

}  // namespace quorvin
