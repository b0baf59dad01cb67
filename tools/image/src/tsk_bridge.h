// The Sleuth Kit's image layer over a tabrix::Source, so that its volume
// and file-system code reads through the same source (bad-sector memory,
// mapfile) as everything else.
#ifndef TABRIX_IMAGE_SRC_TSK_BRIDGE_H_
#define TABRIX_IMAGE_SRC_TSK_BRIDGE_H_

#include <tsk/libtsk.h>

#include <memory>
#include <string>

#include "tabrix/recovery.h"

namespace tabrix_image {

struct TskImageCloser {
  void operator()(TSK_IMG_INFO* image) const;
};
using TskImage = std::unique_ptr<TSK_IMG_INFO, TskImageCloser>;

// Null when The Sleuth Kit refuses it (its error is then in TskError()).
TskImage OpenTskImage(const tabrix::Source& source);

// The Sleuth Kit's last error on this thread, or `fallback`.
std::string TskError(const std::string& fallback);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_TSK_BRIDGE_H_
