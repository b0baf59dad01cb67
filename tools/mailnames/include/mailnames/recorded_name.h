// The name a .dbx folder records for itself: the name it was created with,
// in its header's file info. It says which folder a file is whatever the
// file is called now (an Inbox saved as Dc7.dbx by the recycle bin).
#ifndef TABRIX_TOOLS_MAILNAMES_RECORDED_NAME_H_
#define TABRIX_TOOLS_MAILNAMES_RECORDED_NAME_H_

#include <optional>
#include <string>

namespace tabrix_mailnames {

// The recorded name, when `path` is a regular file with a message folder's
// header; nullopt otherwise (an .mbx, a file that lost its header, a device
// or FIFO, which are not opened).
std::optional<std::string> RecordedFolderName(const std::string& path);

}  // namespace tabrix_mailnames

#endif  // TABRIX_TOOLS_MAILNAMES_RECORDED_NAME_H_
