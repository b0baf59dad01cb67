// What an opened Image holds.
#ifndef TABRIX_IMAGE_SRC_IMAGE_STATE_H_
#define TABRIX_IMAGE_SRC_IMAGE_STATE_H_

#include <string>
#include <vector>

#include "tabrix_image/image.h"

namespace tabrix_image {

struct Image::State {
  Container container = Container::kRaw;
  std::vector<std::string> files;
  tabrix::Source source;
  std::vector<tabrix::ByteRun> unrescued;
};

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_IMAGE_STATE_H_
