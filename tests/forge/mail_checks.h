// An RFC 5322 / MIME checker for the forge's messages: strict on what the
// forge promises (CRLF line ends, header syntax, encodings, MIME structure),
// written apart from the generator.
#ifndef TABRIX_TESTS_FORGE_MAIL_CHECKS_H_
#define TABRIX_TESTS_FORGE_MAIL_CHECKS_H_

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace forge_test {

// What a set of messages used, so a test can demand variety.
struct Coverage {
  std::set<std::string> content_types;  // lower case type/subtype
  std::set<std::string> encodings;      // Content-Transfer-Encoding values
  std::set<std::string> word_charsets;  // charsets of RFC 2047 words, upper case
  std::set<std::string> first_fields;   // name of each message's first field
  bool extended_filename = false;       // RFC 2231 filename*=
  bool multiple_received = false;
};

struct Checked {
  std::vector<std::string> problems;  // empty: the message is well-formed
  std::string subject;                // decoded to UTF-8
  std::string from;                   // the raw From value, unfolded
};

Checked CheckMessage(std::string_view text, Coverage& coverage);

// RFC 2047 words in a header value decoded to UTF-8 (iconv does the charsets).
std::string DecodeWords(const std::string& value);

}  // namespace forge_test

#endif  // TABRIX_TESTS_FORGE_MAIL_CHECKS_H_
