// How a folder name is matched against the names a mail client gives its
// folders: ASCII letters without case, white space at either end ignored.
#ifndef TABRIX_TOOLS_MAILNAMES_NAME_MATCH_H_
#define TABRIX_TOOLS_MAILNAMES_NAME_MATCH_H_

#include <string_view>

namespace tabrix_mailnames {

bool SameFolderName(std::string_view name, std::string_view known);

}  // namespace tabrix_mailnames

#endif  // TABRIX_TOOLS_MAILNAMES_NAME_MATCH_H_
