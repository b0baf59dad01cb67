// Header field names whose first letters were overwritten: which known name
// the surviving letters around a lost run belong to, and what a field of
// four lost letters was, judged by its value.
#ifndef TABRIX_TOOLS_TABRIX_REPAIR_HEADER_NAMES_H_
#define TABRIX_TOOLS_TABRIX_REPAIR_HEADER_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabrix_cli {

struct NameFit {
  // The bytes for the lost run, as long as the run.
  std::string text;
  // Letters of the name (and its colon) that survived around the run and
  // agree with it: how sure the fit is.
  std::size_t agreeing = 0;
};

// A header line reads `before` + (lost bytes) + `after` (to the line's
// end). The known field name whose "Name:" agrees, ASCII case ignored, with
// every surviving letter it covers and covers the run: the one with the
// most agreeing letters, at least three, or two when no other name fits as
// well; the earlier name in order of frequency on a tie. Positions of the run past
// the name's colon are left as '?' (the caller fills them).
std::optional<NameFit> FitKnownName(std::string_view before, std::size_t lost,
                                    std::string_view after);

// What a fit inside a field's value needs of the whole line before the
// run besides its last bytes. The repair keeps these as it writes a line,
// so that a long line is not read again for every run in it.
struct LineBeforeFacts {
  bool in_quotes = false;        // the line holds an odd number of '"'
  bool after_semicolon = false;  // its last byte other than a blank is ';'
};
// Reads them off a line (for short ones).
LineBeforeFacts FactsOf(std::string_view before);

// A header line of field `field` reads `before` + (lost bytes) + `after`,
// the run inside its value. The word of MIME's own vocabulary (media types,
// transfer encodings, parameter names, charsets) that agrees with the
// surviving letters around the run and stands as a word of its own: the
// bytes for the run. Fewer agreeing letters are enough where the field
// allows few words (a transfer encoding). Around the word the run gets the
// blank after the colon, or the "; CRLF TAB" that folds a parameter onto
// its own line; '?' elsewhere. Reads only the last bytes of `before`.
std::optional<NameFit> FitKnownWord(std::string_view field, std::string_view before,
                                    const LineBeforeFacts& facts, std::size_t lost,
                                    std::string_view after);

// Where the lines of a message's bytes that start with "--" lie, found
// once per message on first need: a search for a boundary line reads only
// them.
class DashLines {
 public:
  explicit DashLines(std::string_view bytes) : bytes_(bytes) {}
  std::string_view bytes() const { return bytes_; }
  // Each line's first byte and its end (before its '\n'), in order; the
  // first line of the bytes is left out.
  const std::vector<std::pair<std::size_t, std::size_t>>& lines(std::uint64_t* steps);

 private:
  std::string_view bytes_;
  bool found_ = false;
  std::vector<std::pair<std::size_t, std::size_t>> lines_;
};

// A header line holding `boundary="` + known + (lost) + known + `"`, as the
// repair sees it around a run, with what it knows of the line.
struct ParameterLine {
  std::string_view before;  // the line up to the run
  // Where the last `boundary="` (ASCII case ignored) of `before` starts,
  // npos when there is none, and whether a '"' follows it there.
  std::size_t open = std::string_view::npos;
  bool closed = false;
  // The line after the run, its line break excluded: `body` up to its
  // first '\n', less one '\r' before it.
  std::string_view after;
  std::size_t quote = std::string_view::npos;  // the first '"' of `after`
};

// The lost bytes as the body's boundary lines show them, if one does.
// `body` is every byte after the run, and lies in `dashes`' bytes.
std::optional<std::string> FitBoundaryParameter(const ParameterLine& line, std::size_t lost,
                                                std::string_view body, DashLines* dashes,
                                                std::uint64_t* steps);

// A field "????: value" whose four-letter name was lost: "Date" when the
// value is a date, "From" when it holds an address, else "X-Lost".
std::string FourLetterNameFor(std::string_view value);

// Characters that may appear in a field name.
bool IsNameCharacter(char c);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_REPAIR_HEADER_NAMES_H_
