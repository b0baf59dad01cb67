// Where a line of a message lies in its MIME structure, followed line by
// line: in a header or a body, the body's transfer encoding, the boundaries
// that are open. Enough to tell what a lost run's bytes must have been like;
// not a parser.
#ifndef TABRIX_TOOLS_TABRIX_RECOVERY_MIME_LAYOUT_H_
#define TABRIX_TOOLS_TABRIX_RECOVERY_MIME_LAYOUT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabrix_cli {

class MimeLayout {
 public:
  // Takes one line, its line break included (the last line may have none).
  void Feed(std::string_view line);

  bool in_header() const { return in_header_; }
  // In a body that is base64, outside any boundary line.
  bool in_base64_body() const { return !in_header_ && base64_; }
  // Boundaries open around the current line, innermost first.
  const std::vector<std::string>& boundaries() const { return boundaries_; }
  // The line before the current one, without its line break.
  const std::string& previous_line() const { return previous_; }
  // Length (without the line break) of the first full line of the current
  // base64 body, once one has been seen.
  std::optional<std::size_t> base64_line_length() const { return base64_line_length_; }
  // Base64 characters in the current base64 body so far.
  std::size_t base64_characters() const { return base64_characters_; }
  // In a header: the name of the field the last line belonged to.
  const std::string& field_name() const { return field_name_; }

 private:
  void EndHeader();
  void TakeField();
  void StartEntity();

  bool in_header_ = true;
  bool base64_ = false;
  bool body_lines_seen_ = false;
  std::optional<std::size_t> base64_line_length_;
  std::size_t base64_characters_ = 0;
  std::string field_;       // the field being gathered, unfolded
  std::string field_name_;  // its name
  std::string content_type_;
  std::string transfer_encoding_;
  std::vector<std::string> boundaries_;
  std::string previous_;
};

// The boundary parameter of a Content-Type value, if any.
std::optional<std::string> BoundaryOf(std::string_view content_type);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RECOVERY_MIME_LAYOUT_H_
