// What an opened Image holds.
#ifndef TABRIX_IMAGE_SRC_IMAGE_STATE_H_
#define TABRIX_IMAGE_SRC_IMAGE_STATE_H_

#include <memory>
#include <string>
#include <vector>

#include "medium.h"
#include "rescue_device.h"
#include "tabrix_image/image.h"

namespace tabrix_image {

struct Image::State {
  Container container = Container::kRaw;
  std::vector<std::string> files;
  tabrix::Source source;
  std::vector<tabrix::ByteRun> unrescued;
  // The devices the media's files are read through, for the scrape.
  std::vector<std::shared_ptr<RescueDevice>> rescue;
  bool scrape = false;
};

struct ImageAccess {
  static const Image::State& Of(const Image& image) { return *image.state_; }
  static Image Make(std::shared_ptr<const Image::State> state) {
    Image image;
    image.state_ = std::move(state);
    return image;
  }
};

// An image of one medium read as a raw image (a device, or a test's own
// medium); `name` stands for its path in words.
tabrix::Result<Image> OpenOnMedium(std::shared_ptr<Medium> medium, Container container,
                                   const std::string& name, const ImageOptions& options);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_IMAGE_STATE_H_
