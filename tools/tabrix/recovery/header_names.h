// Header field names whose first letters were overwritten: which known name
// the surviving letters around a lost run belong to, and what a field of
// four lost letters was, judged by its value.
#ifndef TABRIX_TOOLS_TABRIX_RECOVERY_HEADER_NAMES_H_
#define TABRIX_TOOLS_TABRIX_RECOVERY_HEADER_NAMES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// A header line of field `field` reads `before` + (lost bytes) + `after`,
// the run inside its value. The word of MIME's own vocabulary (media types,
// transfer encodings, parameter names, charsets) that agrees with the
// surviving letters around the run and stands as a word of its own: the
// bytes for the run. Fewer agreeing letters are enough where the field
// allows few words (a transfer encoding). Around the word the run gets the
// blank after the colon, or the "; CRLF TAB" that folds a parameter onto
// its own line; '?' elsewhere.
std::optional<NameFit> FitKnownWord(std::string_view field, std::string_view before,
                                    std::size_t lost, std::string_view after);

// A header line holding `boundary="` + known + (lost) + known + `"`: the
// lost bytes as the body's boundary lines show them, if one does.
std::optional<std::string> FitBoundaryParameter(std::string_view before, std::size_t lost,
                                                std::string_view after, std::string_view body);

// A field "????: value" whose four-letter name was lost: "Date" when the
// value is a date, "From" when it holds an address, else "X-Lost".
std::string FourLetterNameFor(std::string_view value);

// Characters that may appear in a field name.
bool IsNameCharacter(char c);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RECOVERY_HEADER_NAMES_H_
