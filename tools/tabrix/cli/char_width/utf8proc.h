// The one call of utf8proc the tool makes (a character's display width),
// where utf8proc is not there to build with: the C library's wcwidth, whose
// tables the WebAssembly build's C library carries. The page lays out text
// with the browser's own widths; this keeps the rooms buildable.
#ifndef TABRIX_TOOLS_TABRIX_CLI_CHAR_WIDTH_UTF8PROC_H_
#define TABRIX_TOOLS_TABRIX_CLI_CHAR_WIDTH_UTF8PROC_H_

#include <wchar.h>

#include <cstdint>

using utf8proc_int32_t = std::int32_t;

inline int utf8proc_charwidth(utf8proc_int32_t code_point) {
  return ::wcwidth(static_cast<wchar_t>(code_point));
}

#endif  // TABRIX_TOOLS_TABRIX_CLI_CHAR_WIDTH_UTF8PROC_H_
