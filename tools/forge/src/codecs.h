// The transfer encodings that mail uses: base64, quoted-printable, RFC 2047
// encoded words and RFC 2231 parameter values.
#ifndef TABRIX_TOOLS_FORGE_CODECS_H_
#define TABRIX_TOOLS_FORGE_CODECS_H_

#include <string>
#include <string_view>

namespace forge {

// Base64 in lines of 76 characters, each ending in CRLF.
void AppendBase64Lines(std::string& out, std::string_view data);
std::string Base64(std::string_view data);

// Quoted-printable body from text whose lines end in CRLF: lines of at most
// 76 characters with soft breaks, CRLF kept as hard line breaks.
std::string QuotedPrintable(std::string_view text);

// Encoded words for a header value: charset is the name of the encoding of
// `bytes`; 'B' or 'Q'. Words longer than allowed are split at character
// boundaries for UTF-8. Separated by CRLF + space (a folded header).
std::string EncodedWords(std::string_view charset, char encoding, std::string_view bytes);

// A parameter as RFC 2231 extended notation: name*=UTF-8''%XX.. or, for long
// values, name*0*=..; name*1*=.. with each piece on its own folded line.
std::string ExtendedParameter(std::string_view name, std::string_view utf8_value);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_CODECS_H_
