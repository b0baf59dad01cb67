// A part's body decoded from its Content-Transfer-Encoding the way the
// tool's MIME library decodes it, damaged bodies included: the page, which
// has no MIME library, decodes the attachments it offers by this rule, so
// that they are the bytes save-attachments writes (a test holds the two
// together). Bytes only.
#ifndef TABRIX_TOOLS_TABRIX_MAIL_TRANSFER_DECODING_H_
#define TABRIX_TOOLS_TABRIX_MAIL_TRANSFER_DECODING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tabrix_cli {

enum class TransferEncoding {
  kAsItIs,  // 7bit, 8bit, binary, none or a name the library does not know
  kBase64,
  kQuotedPrintable,
  kUuencode,  // known, but not decoded here (see DecodeTransfer)
};

// The encoding a Content-Transfer-Encoding value names: its first word,
// without regard to case; anything after that word but blanks makes it no
// name the library knows.
TransferEncoding TransferEncodingOf(std::string_view value);

struct DecodedBody {
  std::string bytes;
  // Base64 ends at its first '=': where that was, when encoded text
  // followed it (a damaged body's garbage often holds one).
  std::optional<std::size_t> ended_at;
  // Whether the bytes are the body's decoded as the library decodes it;
  // false for uuencode, whose decoding depends on how the library happens
  // to read a damaged body in pieces, and which is given as it stands.
  bool decoded = true;
};

// `body` runs from the part's first body byte up to the boundary line after
// it (`closed`) or to the message's end; the line break before a boundary
// goes with the boundary.
DecodedBody DecodeTransfer(TransferEncoding encoding, std::string_view body, bool closed);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MAIL_TRANSFER_DECODING_H_
