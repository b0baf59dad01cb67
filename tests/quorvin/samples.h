// Messages the quorvin tests parse.
#ifndef TABRIX_TESTS_QUORVIN_SAMPLES_H_
#define TABRIX_TESTS_QUORVIN_SAMPLES_H_

#include <string>
#include <string_view>

namespace quorvin_test {

// `text` with every LF turned into CR LF, as mail is stored.
std::string WithCrLf(std::string_view text);

// multipart/mixed: multipart/alternative (quoted-printable text, html), a
// base64 attachment with an RFC 2231 file name, a message/rfc822 part, a
// base64 image with an RFC 2047 name, an attachment without file name;
// RFC 2047 words in ISO-8859-1, UTF-8, KOI8-R and Shift_JIS; a group.
std::string MixedMessage();

// A one-part message with the given header lines (each ending in LF) and body.
std::string SimpleMessage(std::string_view header_lines, std::string_view body = "body\n");

}  // namespace quorvin_test

#endif  // TABRIX_TESTS_QUORVIN_SAMPLES_H_
