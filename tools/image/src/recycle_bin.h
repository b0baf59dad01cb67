// Where a file in a recycle bin came from: XP's INFO2 beside Dc<n>.<ext>,
// and the $I… file beside $R….<ext> from Vista on.
#ifndef TABRIX_IMAGE_SRC_RECYCLE_BIN_H_
#define TABRIX_IMAGE_SRC_RECYCLE_BIN_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tabrix_image {

// `read` gives the bytes of a file by its path in the same file system
// (nothing when there is none). Paths compare without regard to ASCII case.
using ReadByPath = std::function<std::optional<std::vector<unsigned char>>(const std::string&)>;

std::optional<std::string> RecycledFrom(const std::string& path, const ReadByPath& read);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_RECYCLE_BIN_H_
