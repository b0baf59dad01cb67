// The text rule every text slot follows, checked on each call: (buffer,
// size, size_t* length) copies at most size - 1 bytes and a NUL and always
// stores the full length. The text is read the way callers read it
// (quorvin::ReadText); a buffer too small for it is tried as well.
#ifndef TABRIX_FUZZ_SUPPORT_TEXT_RULE_H_
#define TABRIX_FUZZ_SUPPORT_TEXT_RULE_H_

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "quorvin/read_text.h"
#include "support/check.h"

namespace fuzz_support {

using quorvin::Arg;

// call(buffer, size, length) is the slot. Asks for the length, then for the
// whole text, then for a 4-byte prefix, and checks that the three agree.
// Returns the first call's result; *text holds the text when it is 0.
template <typename Call>
int CheckedText(Call&& call, std::string* text) {
  constexpr std::size_t kUnset = ~std::size_t{0};
  int first = 0;
  int calls = 0;
  std::size_t length = kUnset;
  // Every answer keeps the rule: the full length, the same each time, and a
  // NUL behind what was copied. The buffer is filled first, so that the NUL
  // must come from the slot.
  std::optional<std::string> whole = quorvin::ReadText([&](MpArg b, MpArg s, MpArg l) {
    auto* buffer = reinterpret_cast<char*>(b);
    auto* answer = reinterpret_cast<std::size_t*>(l);
    if (buffer != nullptr) std::memset(buffer, 'X', s);
    *answer = kUnset;
    const int r = call(b, s, l);
    if (calls++ == 0) {
      first = r;
      if (r != 0) return r;
      FUZZ_CHECK(*answer != kUnset);
      // No text can be longer than the input it came from.
      FUZZ_CHECK(*answer < (std::size_t{1} << 28));
      length = *answer;
      return r;
    }
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(*answer == length);
    FUZZ_CHECK(s == length + 1 && buffer[length] == '\0');
    return r;
  });
  if (first != 0) return first;
  FUZZ_CHECK(whole.has_value() && whole->size() == length);

  char small[4];
  std::memset(small, 'X', sizeof small);
  std::size_t small_length = kUnset;
  FUZZ_CHECK(call(Arg(small), MpArg{sizeof small}, Arg(&small_length)) == 0);
  FUZZ_CHECK(small_length == length);
  std::size_t copied = length < sizeof small - 1 ? length : sizeof small - 1;
  FUZZ_CHECK(small[copied] == '\0');
  FUZZ_CHECK(std::memcmp(whole->data(), small, copied) == 0);
  *text = *std::move(whole);
  return 0;
}

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_TEXT_RULE_H_
