// What a header field's text means: its raw form, its parameters, a date.
#ifndef QUORVIN_FIELD_VALUES_H_
#define QUORVIN_FIELD_VALUES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quorvin {

// The bytes after the colon as they are in the input, without the white
// space that follows the colon and without the final line break; folds
// inside the value stay.
std::string RawFieldValue(const char* raw);

// `raw` with its folds joined (white space at the ends dropped).
std::string Unfolded(const std::string& raw);

struct Parameter {
  std::string name;
  std::string value;  // UTF-8, RFC 2231 and RFC 2047 decoded
};

// The parameters of a Content-Type or Content-Disposition field (ASCII case
// ignored) in their order; none for any other field.
std::vector<Parameter> StructuredParameters(const std::string& field_name,
                                            const std::string& raw);

// The value read as an RFC 5322 date (obsolete forms and zone names too):
// seconds since 1970 UTC and the zone's offset east of UTC in minutes.
// False when it is no date.
bool ParseDate(const std::string& raw, std::int64_t* unix_time, int* zone_minutes);

// From, To, Cc, Bcc, Reply-To and Sender, ASCII case ignored.
bool IsAddressField(const std::string& field_name);

}  // namespace quorvin

#endif  // QUORVIN_FIELD_VALUES_H_
