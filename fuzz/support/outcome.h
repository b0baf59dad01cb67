// What a fuzz target made of one input, as a line of text: the replay
// compares it with a regression input's expected outcome.
#ifndef TABRIX_FUZZ_SUPPORT_OUTCOME_H_
#define TABRIX_FUZZ_SUPPORT_OUTCOME_H_

#include <cstdint>
#include <string>

namespace fuzz_support {

// Cleared by the target at the start of every input.
void ClearOutcome();
// Appends "key=value" (space separated).
void Note(const char* key, long long value);
void NoteHex(const char* key, std::uint64_t value);
const std::string& Outcome();

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_OUTCOME_H_
