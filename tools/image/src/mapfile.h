// ddrescue's mapfile: which areas of the media were rescued.
#ifndef TABRIX_IMAGE_SRC_MAPFILE_H_
#define TABRIX_IMAGE_SRC_MAPFILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix_image {

// The areas not marked finished ('+'), merged and ascending, of a mapfile
// whose areas run back to back from 0. kInvalidArgument with the line at
// fault for text that is no mapfile.
tabrix::Result<std::vector<tabrix::ByteRun>> ParseMapfile(const std::string& text,
                                                          std::uint64_t* covered);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_MAPFILE_H_
