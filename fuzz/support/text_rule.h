// The text rule every text slot follows, checked on each call: (buffer,
// size, size_t* length) copies at most size - 1 bytes and a NUL and always
// stores the full length.
#ifndef TABRIX_FUZZ_SUPPORT_TEXT_RULE_H_
#define TABRIX_FUZZ_SUPPORT_TEXT_RULE_H_

#include <cstddef>
#include <cstring>
#include <string>

#include "support/check.h"
#include "tabrix/tabrix.h"

namespace fuzz_support {

template <typename T>
MimeArg Arg(T* pointer) {
  return reinterpret_cast<MimeArg>(pointer);
}

// call(buffer, size, length) is the slot. Asks for the length, then for a
// 4-byte prefix, then for the whole text, and checks that the three agree.
// Returns the first call's result; *text holds the text when it is 0.
template <typename Call>
int CheckedText(Call&& call, std::string* text) {
  constexpr std::size_t kUnset = ~std::size_t{0};
  std::size_t length = kUnset;
  int r = call(MimeArg{0}, MimeArg{0}, Arg(&length));
  if (r != 0) return r;
  FUZZ_CHECK(length != kUnset);
  // No text can be longer than the input it came from.
  FUZZ_CHECK(length < (std::size_t{1} << 28));

  char small[4];
  std::memset(small, 'X', sizeof small);
  std::size_t small_length = kUnset;
  FUZZ_CHECK(call(Arg(small), MimeArg{sizeof small}, Arg(&small_length)) == 0);
  FUZZ_CHECK(small_length == length);
  std::size_t copied = length < sizeof small - 1 ? length : sizeof small - 1;
  FUZZ_CHECK(small[copied] == '\0');

  std::string whole(length + 1, 'X');
  std::size_t whole_length = kUnset;
  FUZZ_CHECK(call(Arg(whole.data()), static_cast<MimeArg>(whole.size()), Arg(&whole_length)) == 0);
  FUZZ_CHECK(whole_length == length);
  FUZZ_CHECK(whole[length] == '\0');
  FUZZ_CHECK(std::memcmp(whole.data(), small, copied) == 0);
  whole.resize(length);
  *text = whole;
  return 0;
}

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_TEXT_RULE_H_
