// The library's result codes, said in words for people.
#ifndef TABRIX_TOOLS_TABRIX_RESULT_WORDS_H_
#define TABRIX_TOOLS_TABRIX_RESULT_WORDS_H_

#include <string>

namespace tabrix_cli {

// Why OE_OpenFolder failed on `path` with `code`. For "cannot be opened" the
// system's own reason is looked up, since the library does not give one.
std::string FolderOpenFailure(const std::string& path, int code);

// Why opening or reading a message failed with `code`.
std::string MessageFailure(int code);

// Whether a message that OpenMessage refused with `open_result` is a
// fragment: the tail of a chain whose first block is lost. Damaged folders
// have them; they are not messages that failed.
bool IsFragment(int open_result);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RESULT_WORDS_H_
