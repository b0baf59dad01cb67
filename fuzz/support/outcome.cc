/*
 * Builds one process-wide line of key=value pairs in call order, so pairs of the previous input
 * stay in front unless ClearOutcome runs before the first note.
 */
#include "support/outcome.h"

#include <cstdio>

namespace fuzz_support {
namespace {

std::string& Text() {
  static std::string text;
  return text;
}

void Append(const char* key, const char* value) {
  std::string& t = Text();
  if (!t.empty()) t += ' ';
  t += key;
  t += '=';
  t += value;
}

}  // namespace

void ClearOutcome() { Text().clear(); }

void Note(const char* key, long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld", value);
  Append(key, buffer);
}

// Zero-padded to 16 digits: 255 is noted as 00000000000000ff.
void NoteHex(const char* key, std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  Append(key, buffer);
}

const std::string& Outcome() { return Text(); }

}  // namespace fuzz_support
