// Where a line of a message lies in its MIME structure, followed line by
// line: in a header or a body, the body's transfer encoding, the boundaries
// that are open. Enough to tell what a lost run's bytes must have been like;
// not a parser.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_MIME_LAYOUT_H_
#define TABRIX_TOOLS_TABRIX_MAIL_MIME_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tabrix_cli {

class MimeLayout {
 public:
  // Takes one line, its line break included (the last line may have none).
  void Feed(std::string_view line);

  bool in_header() const { return in_header_; }
  // In a body that is base64, outside any boundary line.
  bool in_base64_body() const { return !in_header_ && base64_; }
  // Calls `f` with each boundary open around the current line, innermost
  // first, once for each distinct one (multiparts nested inside each other
  // may share one), until it returns true.
  template <typename F>
  void ForEachBoundary(F f) const {
    for (auto it = innermost_.rbegin(); it != innermost_.rend(); ++it) {
      ++steps_;
      if (f(open_[*it])) return;
    }
  }
  std::size_t open_boundaries() const { return open_.size(); }
  // The line before the current one, without its line break.
  const std::string& previous_line() const { return previous_; }
  // Length (without the line break) of the first full line of the current
  // base64 body, once one has been seen.
  std::optional<std::size_t> base64_line_length() const { return base64_line_length_; }
  // Base64 characters in the current base64 body so far.
  std::size_t base64_characters() const { return base64_characters_; }
  // In a header: the name of the field the last line belonged to.
  const std::string& field_name() const { return field_name_; }
  // Boundaries looked at so far: for tests, which hold it to the input's
  // size.
  std::uint64_t steps() const { return steps_; }

 private:
  void EndHeader();
  void TakeField();
  void StartEntity();
  void Open(const std::string& boundary);
  // Closes the innermost `count` boundaries.
  void Close(std::size_t count);
  // How far inside the innermost boundary `boundary` is open (0 for the
  // innermost itself), or npos.
  std::size_t Depth(const std::string& boundary) const;

  bool in_header_ = true;
  bool base64_ = false;
  bool body_lines_seen_ = false;
  std::optional<std::size_t> base64_line_length_;
  std::size_t base64_characters_ = 0;
  std::string field_;       // the field being gathered, unfolded
  std::string field_name_;  // its name
  std::string content_type_;
  std::string transfer_encoding_;
  // The open boundaries, outermost first; where each string is open; the
  // innermost place of each distinct one.
  std::vector<std::string> open_;
  std::unordered_map<std::string, std::vector<std::size_t>> places_;
  std::set<std::size_t> innermost_;
  mutable std::uint64_t steps_ = 0;
  std::string previous_;
};

// The value of parameter `name` of a Content-Type value, if any (quotes
// taken off).
std::optional<std::string> ParameterOf(std::string_view content_type, std::string_view name);

// The boundary parameter of a Content-Type value, if any.
std::optional<std::string> BoundaryOf(std::string_view content_type);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_MIME_LAYOUT_H_
